#!/bin/bash
# Static check of the 32-bit MMX kernels, which the tests cannot run: no
# function mixes MMX and x87, and every path from MMX code empties the state
# before it leaves the function or calls out (check_emms.py).
exec /usr/bin/python3 "$(dirname "$0")/check_emms.py" "$@"
