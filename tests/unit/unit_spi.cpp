// Loading through plug-in directories: the search, the turns of the
// plug-ins, what each is handed, and the blocks they hand back.
#include "fixtures.h"

#include "loadsupport.h"
#include "spisupport.h"

namespace {
// Fixture instantiated once per mode, so the test that uses it runs against each mode's factory,
// reached through m_pFactory and GetParam().
class SpiBuffers : public ModeTest {};
INSTANTIATE_FOR_BOTH_MODES(SpiBuffers);

// The loader's outcome with a plug-in directory, and that it holds nothing
// after a failure.
LoadOutcome LoadWith(CGraphicLoader &loader, const void *source, LONG n, BOOL bMemory, const std::string &dir,
                     const std::string &what)
{
    LoadOutcome out = TryLoad(loader, source, n, bMemory, dir.c_str());
    // Only a failed load is checked for empty handles: a load that succeeds keeps m_hInfo and
    // m_hBits, which later calls such as GetSize and CopyPixels read.
    if (!out.bLoaded) {
        EXPECT_EQ(nullptr, loader.m_hInfo) << what;
        EXPECT_EQ(nullptr, loader.m_hBits) << what;
    }
    return out;
}
}

TEST_P(SpiBuffers, CasesThroughTheFactory)
{
    // Hands the whole list of plug-in cases to one shared runner, with this mode's factory, its
    // name for messages, and the running executable's module handle.
    RunSpiCasesThrough(m_pFactory, GetParam().name, GetModuleHandleA(nullptr));
}

TEST(SpiLoader, FailureKindsOfTheCases)
{
    TempDir pictures("quimbrel_spipic");
    std::string file = pictures.File("picture.bin");
    // Counts frees made from the test executable's module; it is cleared before each load and
    // checked only after the loader is gone, so blocks released when the loader is destroyed count
    // too.
    LocalFreeCounter frees(GetModuleHandleA(nullptr));
    for (const SpiCase &c : SpiCases()) {
        PlugInDir dir(c.plugIns);
        // The file gets the same bytes that the memory pass hands over from c.picture, so both
        // sources of a case give the plug-ins identical data.
        EXPECT_TRUE(PutFileBytes(file, c.picture));
        for (bool memory : { false, true }) {
            std::string when = std::string(c.what) + (memory ? ", from memory" : ", from a file");
            PlugInLog log;
            frees.Clear();
            {
                // The loader lives only in this block, so it is destroyed before the check of
                // handed blocks that follows.
                CGraphicLoader loader;
                // For a file the count argument is 0, the offset where the picture starts; for
                // memory it is the block's byte count.
                LoadOutcome out = memory ? LoadWith(loader, c.picture.data(), (LONG)c.picture.size(), TRUE, dir.Path(), when)
                                         : LoadWith(loader, file.c_str(), 0, FALSE, dir.Path(), when);
                EXPECT_EQ(c.kind, out.kind) << when;
                // kind is compared for every case, loaded or not, but hr only when the load
                // failed.
                if (!out.bLoaded) {
                    EXPECT_EQ(c.hr, out.hr) << when;
                }
                EXPECT_FALSE(out.bOutOfMemory) << when;
            }
            ExpectHandedBlocksFreedOnce(log, frees, when);
        }
    }
}

TEST(SpiLoader, DirectoriesWithoutPlugInsTryNoReader)
{
    TempDir other("quimbrel_nospi");
    EXPECT_TRUE(PutFileBytes(other.File("readme.txt"), "no plug-ins here"));
    // A name that merely contains .spi before another extension must not be taken for a plug-in.
    EXPECT_TRUE(PutFileBytes(other.File("decoder.spi.old"), ""));
    // A real, built plug-in copied one level down checks that the search looks only in the named
    // directory itself.
    CreateDirectoryA(other.File("sub").c_str(), 0);
    ASSERT_TRUE(CopyFileA(BuiltPlugIn("decoder").c_str(), other.File("sub\\decoder.spi").c_str(), FALSE));
    std::string bmp = PlainBmp();
    struct Case { const char *what; std::string dir; };
    // The last case is a 300-character name, longer than the 260 characters of MAX_PATH.
    const Case cases[] = {
        { "a directory that does not exist", other.File("missing") },
        { "other files, and plug-ins only in a subdirectory", other.Path() },
        { "a directory name past the path limit", std::string(300, 'd') },
    };
    for (const Case &c : cases) {
        CGraphicLoader loader;
        LoadOutcome out = LoadWith(loader, bmp.data(), (LONG)bmp.size(), TRUE, c.dir, c.what);
        EXPECT_EQ("SPI No DLL", out.kind) << c.what << ": a plain BMP is not read by the built-in reader";
    }
}

TEST(SpiLoader, SourcesReachThePlugInsAsTheySay)
{
    TempDir pictures("quimbrel_spisrc");
    PlugInDir dir({ "decoder" });
    const std::string &plugIn = dir.Name(0);
    QspiPicture small(3, 2), large(30, 25);
    // The two pictures must straddle 2048 bytes, since the memory checks below depend on one being
    // shorter and one longer than what the plug-in reads.
    ASSERT_LT(small.bytes.size(), 2048u);
    ASSERT_GT(large.bytes.size(), 2048u);
    EXPECT_TRUE(PutFileBytes(pictures.File("small.qsp"), small.bytes));
    // The large picture sits after 1000 filler bytes and before trailing bytes, so the loader must
    // start at the given offset and cannot rely on the file ending where the picture does.
    EXPECT_TRUE(PutFileBytes(pictures.File("inside.bin"), std::string(1000, 'x') + large.bytes + "trailing bytes"));

    struct Case { const char *what; const QspiPicture *pic; const char *file; LONG offset; };
    const Case cases[] = {
        { "a file", &small, "small.qsp", 0 },
        { "a picture inside a larger file", &large, "inside.bin", 1000 },
    };
    for (const Case &c : cases) {
        for (bool relative : { false, true }) {
            std::string when = std::string(c.what) + (relative ? ", by a relative path" : "");
            PlugInLog log;
            // The working directory moves to the pictures so the relative name resolves; the
            // expected GetPicture line still carries the full path, so the plug-in must be handed
            // an absolute name.
            CurrentDirectory cd(pictures.Path());
            std::string name = relative ? std::string(c.file) : pictures.File(c.file);
            CGraphicLoader loader;
            LoadOutcome out = LoadWith(loader, name.c_str(), c.offset, FALSE, dir.Path(), when);
            ASSERT_TRUE(out.bLoaded) << when << ": " << out.context;
            SIZE size;
            EXPECT_TRUE(loader.GetSize(&size) && size.cx == c.pic->w && size.cy == c.pic->h) << when;
            // The decoder's whole log for one load: attached, asked once with a file handle at the
            // picture's offset and answering 1, asked for the picture by path with flag 0, then
            // detached.
            std::vector<std::string> want = {
                "attach",
                "IsSupported handle pos=" + std::to_string(c.offset) + " -> 1",
                "GetPicture file=" + pictures.File(c.file) + " offset=" + std::to_string(c.offset) + " flag=0",
                "detach",
            };
            EXPECT_EQ(want, log.Of(plugIn)) << when;
        }
    }

    // The plug-in reads 2 KB through the address: a shorter block must not
    // be handed itself. Both blocks end at a page no one may read.
    for (const QspiPicture *pic : { &small, &large }) {
        bool bShort = pic->bytes.size() < 2048;
        std::string when = bShort ? "a memory block under 2 KB" : "a memory block over 2 KB";
        GuardedBlock block(pic->bytes);
        PlugInLog log;
        CGraphicLoader loader;
        LoadOutcome out = LoadWith(loader, block.Data(), (LONG)pic->bytes.size(), TRUE, dir.Path(), when);
        ASSERT_TRUE(out.bLoaded) << when << ": " << out.context;
        std::vector<std::string> lines = log.Of(plugIn);
        ASSERT_EQ(4u, lines.size()) << when;
        std::string asked = "IsSupported address=" + Hex(block.Data()) + " -> 1";
        if (bShort)
            EXPECT_NE(asked, lines[1]) << when << ": the caller's own block was handed for 2 KB";
        else
            EXPECT_EQ(asked, lines[1]) << when;
        // GetPicture receives the caller's block itself, with its full size and flag 1, whichever
        // address IsSupported was given.
        EXPECT_EQ("GetPicture memory=" + Hex(block.Data()) + " size=" + std::to_string(pic->bytes.size()) + " flag=1", lines[2])
            << when;
        // Rows are packed at w * 4 bytes, one 32-bit A8R8G8B8 pixel each, so the copy can be
        // compared whole with the picture's own pixels.
        std::vector<uint32_t> got(pic->w * pic->h);
        ASSERT_TRUE(loader.CopyPixels(got.data(), pic->w * 4, PIXFMT_A8R8G8B8)) << when;
        EXPECT_EQ(pic->Pixels(), got) << when;
    }
}

TEST(SpiLoader, AFileThePlugInsCannotOpenIsNotHandedOn)
{
    // The locker holds the picture file without sharing while it is loaded,
    // so that the host's own open for it fails.
    TempDir pictures("quimbrel_spilock");
    QspiPicture pic(4, 4);
    std::string file = pictures.File("locked.qsp");
    EXPECT_TRUE(PutFileBytes(file, pic.bytes));
    // The locker takes the file to hold from this variable; it is cleared after the loop so later
    // tests run without it.
    SetEnvironmentVariableA("QUIMBREL_SPI_LOCK", file.c_str());
    struct Case { const char *what; std::vector<std::string> plugIns; std::string kind; };
    const Case cases[] = {
        { "the locker alone", { "locker" }, "Picture Format Error" },
        { "the decoder after the locker", { "locker", "decoder" }, "" },
    };
    for (const Case &c : cases) {
        PlugInDir dir(c.plugIns);
        PlugInLog log;
        CGraphicLoader loader;
        LoadOutcome out = LoadWith(loader, file.c_str(), 0, FALSE, dir.Path(), c.what);
        EXPECT_EQ(c.kind, out.kind) << c.what;
        std::vector<std::string> want = { "attach", "detach" };
        // dir.Name(0) is the locker in both cases; a log of only attach and detach shows no
        // IsSupported call reached it.
        EXPECT_EQ(want, log.Of(dir.Name(0))) << c.what << ": the locker is not asked";
        // After the load returns, no plug-in from the directory may remain loaded.
        EXPECT_EQ("", dir.Loaded()) << c.what;
    }
    SetEnvironmentVariableA("QUIMBREL_SPI_LOCK", 0);
}
