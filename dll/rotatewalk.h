// The rotated walks, among the other walks of walks.h.
#ifndef QUIMBREL_ROTATEWALK_H
#define QUIMBREL_ROTATEWALK_H

#include "walks.h"

#endif
