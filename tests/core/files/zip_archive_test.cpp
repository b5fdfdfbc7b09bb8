/*
 * Exercises UTL_zip_archive, which is built from zip bytes (made by zip_fixture_build or copied
 * from an xmap_class mapping) and lists its members sorted by name. read_member looks members up
 * by exact name and hands back a buffer the caller releases with free. The file also covers
 * FILE_zip_memory_source, the callback table that lets minizip's unzOpen2 read straight from a
 * memory buffer, and UTL_shared_zip_archives, a registry counting holders per name with a CLI dump
 * command. Construction failures are thrown as the int 0, while read failures return 0 and leave
 * the output pointer null.
 */
#include "core/files/UTL_zip_archive.h"

#include "core/files/xmap_class.h"

#include "core/CLI/CLI_token.h"
#include "core/CLI/cli_recording_pipe.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// read_member's buffers are released with std::free, so unique_ptr needs this deleter instead of
// delete.
struct freed {
    void operator()(unsigned char* p) const { std::free(p); }
};
using member_bytes = std::unique_ptr<unsigned char, freed>;

std::string read_as_string(UTL_zip_archive& archive, const std::string& name, int* size_out = nullptr)
{
    unsigned char* out = nullptr;
    int size = archive.read_member(name, &out);
    member_bytes owned(out);
    if (size_out)
        *size_out = size;
    return out ? std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(size)) : std::string("<none>");
}

TEST(ZipArchive, DirectoryIsSortedAndMembersReadByExactName)
{
    // Varying every seventh byte gives the deflated member real content to compress; it is listed
    // before a stored member ("alpha", third field false), so a sorted directory must reorder
    // them.
    std::string big(100000, 'q');
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    UTL_zip_archive archive("shaders.qsa", zip_fixture_build({{"b.spv", big}, {"a.spv", "alpha", false}}));

    ASSERT_EQ(archive.directory().size(), 2u);
    EXPECT_EQ(archive.directory()[0].name, "a.spv");
    EXPECT_EQ(archive.directory()[1].name, "b.spv");

    int size = 0;
    EXPECT_EQ(read_as_string(archive, "b.spv", &size), big);
    EXPECT_EQ(size, 100000);
    EXPECT_EQ(read_as_string(archive, "a.spv", &size), "alpha");
    EXPECT_EQ(size, 5);
    // Reading again after other members still finds the right bytes.
    EXPECT_EQ(read_as_string(archive, "b.spv"), big);
}

TEST(ZipArchive, LookupsThatFindNothing)
{
    UTL_zip_archive archive("x.qsa", zip_fixture_build({{"font_0.spv", "zero"}, {"font_1.spv", "one"}}));
    struct {
        const char* name;
    } cases[] = {{"FONT_0.spv"}, {"font_0.sp"}, {"font_0.spvx"}, {""}, {"font_2.spv"}, {"zzz"}};
    for (const auto& c : cases) {
        unsigned char* out = nullptr;
        EXPECT_EQ(archive.read_member(c.name, &out), 0) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    // A null output pointer makes even an existing member give 0.
    EXPECT_EQ(archive.read_member("font_0.spv", nullptr), 0);
}

TEST(ZipArchive, EmptyMemberGivesZeroAndAnEmptyBuffer)
{
    // An empty member gives 0 with a non-null buffer that must still be freed, so only the pointer
    // tells success apart from failure.
    UTL_zip_archive archive("e.qsa", zip_fixture_build({{"empty.spv", ""}}));
    unsigned char* out = nullptr;
    EXPECT_EQ(archive.read_member("empty.spv", &out), 0);
    EXPECT_NE(out, nullptr);
    std::free(out);
}

TEST(ZipArchive, DamagedMemberReturnsZeroAndKeepsOthersReadable)
{
    // The fifth fixture field gives bad.spv a wrong CRC: the read fails and logs the member as
    // damaged, but the archive stays usable for good.spv.
    UTL_zip_archive archive("d.qsa", zip_fixture_build({{"bad.spv", "payload", false, false, true}, {"good.spv", "ok"}}));
    log_capture log;
    unsigned char* out = nullptr;
    EXPECT_EQ(archive.read_member("bad.spv", &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(log.contains("member bad.spv is damaged")) << log.text();
    EXPECT_EQ(read_as_string(archive, "good.spv"), "ok");
}

TEST(ZipArchive, CorruptDeflateDataReturnsZero)
{
    std::string text(5000, 'x');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>("skyloom installer "[i % 18]);
    auto bytes = zip_fixture_build({{"m.spv", text}});
    // Local header 30 bytes + name 5: scramble the deflate stream behind it.
    for (std::size_t i = 40; i < 60; ++i)
        bytes[i] ^= 0xFF;
    // Construction still succeeds because only the member data is scrambled; the damage shows when
    // the member is inflated.
    UTL_zip_archive archive("c.qsa", bytes);
    unsigned char* out = nullptr;
    EXPECT_EQ(archive.read_member("m.spv", &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(ZipArchive, ConstructionFailsWithIntZero)
{
    // An empty archive, nine bytes that are not a zip, and no bytes at all must each throw the int
    // 0; ADD_FAILURE fires if construction returns normally.
    std::vector<std::vector<std::uint8_t>> sources = {
        zip_fixture_empty(),
        {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'},
        {},
    };
    for (const auto& bytes : sources) {
        try {
            UTL_zip_archive archive("bad", bytes);
            ADD_FAILURE() << "constructed from " << bytes.size() << " bytes";
        } catch (int e) {
            EXPECT_EQ(e, 0);
        }
    }
}

TEST(ZipArchive, MadeFromAMappedFile)
{
    scratch_dir dir;
    auto bytes = zip_fixture_build({{"font_1.spv", "one"}, {"font_0.spv", "zero"}});
    scratch_write_file(dir / "FONT.QSA", std::string(bytes.begin(), bytes.end()));
    std::unique_ptr<UTL_zip_archive> archive;
    {
        xmap_class file(dir / "FONT.QSA");
        archive = std::make_unique<UTL_zip_archive>(file);
    } // the mapping is gone; the archive keeps its copy
    // The archive takes its name from the mapping's path.
    EXPECT_EQ(archive->name(), dir / "FONT.QSA");
    EXPECT_EQ(read_as_string(*archive, "font_0.spv"), "zero");
    EXPECT_EQ(read_as_string(*archive, "font_1.spv"), "one");

    xmap_class closed;
    // Braces build a temporary, so the throw comes from the constructor; a closed mapping and a
    // missing file both throw an int.
    EXPECT_THROW(UTL_zip_archive{closed}, int);
    xmap_class missing(dir / "missing.qsa");
    EXPECT_THROW(UTL_zip_archive{missing}, int);
}

TEST(ZipArchive, MemberThatCannotBeOpenedFailsConstruction)
{
    // Compression method 99 cannot be opened, and that fails construction of the whole archive
    // despite the readable fine.spv, logging the archive name.
    zip_fixture_member odd{"odd.spv", "data"};
    odd.unknown_method = 99;
    auto bytes = zip_fixture_build({{"fine.spv", "ok"}, odd});
    log_capture log;
    EXPECT_THROW(UTL_zip_archive("odd.qsa", bytes), int);
    EXPECT_TRUE(log.contains("E/JUNK: Error caching Zip file: odd.qsa!\n")) << log.text();
}

// Names are read at their full length, however long: a long name is listed
// whole and its member is found by it, never by a cut-short name.
TEST(ZipArchive, MemberWithALongNameIsListedUnderItsWholeName)
{
    std::string long_name(1100, 'n');
    UTL_zip_archive archive("l.qsa", zip_fixture_build({{long_name, "long"}, {"short.spv", "s"}}));
    ASSERT_EQ(archive.directory().size(), 2u);
    // The long name sorts first because 'n' comes before 's'; a 1023-character prefix of it finds
    // nothing.
    EXPECT_EQ(archive.directory()[0].name, long_name);
    EXPECT_EQ(read_as_string(archive, long_name), "long");
    EXPECT_EQ(read_as_string(archive, long_name.substr(0, 1023)), "<none>");
    EXPECT_EQ(read_as_string(archive, "short.spv"), "s");
}

TEST(ZipArchive, CloseEmptiesTheArchive)
{
    UTL_zip_archive archive("n.qsa", zip_fixture_build({{"a", "1"}}));
    // After close the directory and name are empty and reads give 0.
    archive.close();
    EXPECT_TRUE(archive.directory().empty());
    EXPECT_TRUE(archive.name().empty());
    unsigned char* out = nullptr;
    EXPECT_EQ(archive.read_member("a", &out), 0);
    archive.close(); // a second close is harmless (the destructor closes too)
}

TEST(ZipMemorySource, ReadsSeeksAndTellsWithinTheBuffer)
{
    const char data[] = "0123456789";
    // FILE_zip_memory_io_init fills minizip's callback table with opaque pointing at src, and
    // zopen_file ignores the name and returns src itself as the stream. Reads are clamped to the
    // bytes left: 4, then the remaining 6, then 0.
    FILE_zip_memory_source src;
    FILE_zip_memory_io_init(src, data, 10);
    auto& f = src.functions;
    ASSERT_EQ(f.opaque, &src);
    void* stream = f.zopen_file(f.opaque, "ignored", 0);
    EXPECT_EQ(stream, &src);

    char buf[16] = {};
    EXPECT_EQ(f.zread_file(f.opaque, stream, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(f.ztell_file(f.opaque, stream), 4);
    EXPECT_EQ(f.zread_file(f.opaque, stream, buf, 16), 6u); // only what is left
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(f.zread_file(f.opaque, stream, buf, 16), 0u);

    struct {
        int origin;
        long offset;
        long expected;
    } seeks[] = {{0, 3, 3}, {1, 2, 5}, {1, -4, 1}, {2, 0, 10}, {2, -3, 7}, {7, 99, 7}};
    for (const auto& s : seeks) {
        // A negative offset wraps when cast to uLong, yet the position still moves back, from 5 to
        // 1.
        EXPECT_EQ(f.zseek_file(f.opaque, stream, static_cast<uLong>(s.offset), s.origin), 0);
        EXPECT_EQ(f.ztell_file(f.opaque, stream), s.expected) << s.origin << " " << s.offset;
    }
    EXPECT_EQ(f.zread_file(f.opaque, stream, buf, 16), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    // At the end: nothing more to read.
    f.zseek_file(f.opaque, stream, 0, 2);
    EXPECT_EQ(f.ztell_file(f.opaque, stream), 10);
    EXPECT_EQ(f.zread_file(f.opaque, stream, buf, 16), 0u);

    // Past the end: never bytes beyond the buffer.
    f.zseek_file(f.opaque, stream, 50, 0);
    EXPECT_EQ(f.zread_file(f.opaque, stream, buf, 16), 0u);
    EXPECT_EQ(f.zwrite_file(f.opaque, stream, "x", 1), 0u);
    EXPECT_EQ(f.zclose_file(f.opaque, stream), 0);
    EXPECT_EQ(f.zerror_file(f.opaque, stream), 0);
}

TEST(ZipMemorySource, OpensAnArchiveThroughTheZipLibrary)
{
    auto bytes = zip_fixture_build({{"one.txt", "1"}, {"two.txt", "22"}});
    FILE_zip_memory_source src;
    FILE_zip_memory_io_init(src, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The empty name works because the open callback ignores it; number_entry counts both members.
    unzFile zf = unzOpen2("", &src.functions);
    ASSERT_NE(zf, nullptr);
    unz_global_info info{};
    EXPECT_EQ(unzGetGlobalInfo(zf, &info), UNZ_OK);
    EXPECT_EQ(info.number_entry, 2u);
    unzClose(zf);
}

TEST(SharedZipArchives, RegistryCountsHoldersAndDumpsThem)
{
    cli_recording_pipe pipe;
    // dump writes one "count name" line per held archive and nothing for an empty registry.
    UTL_shared_zip_archives::dump(&pipe);
    EXPECT_TRUE(pipe.take().empty());

    int made = 0;
    auto make = [&] {
        ++made;
        return std::make_shared<UTL_zip_archive>("a.qsa", zip_fixture_build({{"x", "y"}}));
    };
    // The second acquire of a held name reuses the first archive without calling make, and it
    // raises the count to 2. A factory that returns null yields null and registers nothing, so
    // "none.qsa" never appears in the dump.
    auto first = UTL_shared_zip_archives::acquire("a.qsa", make);
    auto second = UTL_shared_zip_archives::acquire("a.qsa", make);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(UTL_shared_zip_archives::acquire("none.qsa", [] { return std::shared_ptr<UTL_zip_archive>(); }),
              nullptr);

    UTL_shared_zip_archives::dump(&pipe);
    EXPECT_EQ(pipe.take(), "2 a.qsa\n");

    // Each acquire needs its own release; after two releases the entry is gone.
    UTL_shared_zip_archives::release("a.qsa");
    UTL_shared_zip_archives::release("a.qsa");
    UTL_shared_zip_archives::dump(&pipe);
    EXPECT_TRUE(pipe.take().empty());
}

TEST(SharedZipArchives, InitRegistersTheDumpCommandThatPrintsTheArchiveTable)
{
    // The registry is cleared before and after so only init's command is present and none is left
    // for other tests. init registers exactly one command, "class UTL_zip_archive dump", with
    // empty help.
    CLI_clear_registry();
    UTL_shared_zip_archives::init();
    ASSERT_EQ(CLI_registry().size(), 1u);
    EXPECT_EQ(CLI_registry()[0].tokens, (std::vector<std::string>{"class", "UTL_zip_archive", "dump"}));
    EXPECT_EQ(CLI_registry()[0].help, "");

    auto held = UTL_shared_zip_archives::acquire(
        "b.qsa", [] { return std::make_shared<UTL_zip_archive>("b.qsa", zip_fixture_build({{"x", "y"}})); });
    auto other = UTL_shared_zip_archives::acquire(
        "a.qsa", [] { return std::make_shared<UTL_zip_archive>("a.qsa", zip_fixture_build({{"x", "y"}})); });
    // b.qsa is already held, so the null factory is not used and the count becomes 2.
    UTL_shared_zip_archives::acquire("b.qsa", [] { return std::shared_ptr<UTL_zip_archive>(); });
    cli_recording_pipe pipe;
    std::vector<std::string> unused;
    CLI_command_factory* factory = CLI_find_command("class UTL_zip_archive dump", unused, CLI_match_mode::exact);
    ASSERT_NE(factory, nullptr);
    CLI_command_list commands;
    factory->create(commands, &pipe, {"class", "UTL_zip_archive", "dump"});
    ASSERT_EQ(commands.size(), 1u);
    // The command finishes in one frame, and its table lists names in order (a.qsa before b.qsa)
    // although b.qsa was acquired first.
    commands[0]->per_frame();
    EXPECT_TRUE(commands[0]->is_done());
    EXPECT_EQ(pipe.take(), "1 a.qsa\n2 b.qsa\n");
    // Three releases balance the three acquires above.
    UTL_shared_zip_archives::release("a.qsa");
    UTL_shared_zip_archives::release("b.qsa");
    UTL_shared_zip_archives::release("b.qsa");
    CLI_clear_registry();
}

} // namespace
