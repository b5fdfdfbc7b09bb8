/*
 * Checks the table of embedded resources against a fixed inventory. Each list below names one kind
 * of file. The tests look every name up through find_embedded_resource, check the leading bytes
 * against that kind's container format, and compare the table's names with the union of the lists.
 * Lookup is expected to ignore letter case and to match only whole names. The helper present
 * fetches a resource and records a failure when it is missing or empty, and starts_with still
 * copes with the null result it may return.
 */
#include "core/platform/platform_resources.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::embedded_resource;
using platform::find_embedded_resource;

// Base names only; the tests add the .PNG suffix. These 116 and the 41 toolkit names give 157
// images.
const char* const png_names[] = {
    "BLACK", "BLACK_ARR", "BLACK_OPAQUE", "BUTTON_HELP", "BUTTON_HELP_WHITE", "BUTTON_MINOR",
    "BUTTON_MINOR_DISABLEABLE", "BUTTON_RAD_NODIS", "BUTTON_RAD_V11_DROPDOWN", "BUTTON_SETTINGS_GRAY",
    "BUTTON_TERTIARY", "BUTTON_TERTIARY_COLOR", "BUTTON_TERTIARY_DISABLEABLE", "BUTTON_TRANSPARENT",
    "BUTTON_TRANSPARENT_TERTIARY", "CHECKERBOARD", "DG_CHECKBOX", "DG_RADIOBUTTON", "DG_RADIOBUTTON_LARGE",
    "DROPDOWN", "DROPDOWN_EXPANDED", "DROPDOWN_EXPANDED_BOTTOM", "DROPDOWN_POPUP_SEPARATOR", "FILL_BOX_TEXT",
    "FILL_BOX_TEXT_SPACIOUS", "FOCUS_RES_CHECKBOX", "FOCUS_RES_GRID_TILE", "FOCUS_RES_MAJOR", "FOCUS_RES_MAJOR_BLUE",
    "FOCUS_RES_MAJOR_GLOW_ONLY", "FOCUS_RES_MINOR", "FOCUS_RES_RADIO", "FOCUS_RES_SEARCH_BOX", "FOCUS_RES_SLIDER",
    "FOCUS_RES_SQUARE", "FOCUS_RES_STAR", "FOCUS_RES_STAR_LARGE", "FOCUS_RES_TAB", "FOCUS_RES_TERTIARY",
    "FOCUS_RES_TERTIARY_GLOW_ONLY", "HELP_TIP_ANCHOR", "HELP_TIP_ANCHOR_INVERTED", "ICON_CANCEL", "ICON_CHECK_SM",
    "INS_LOADING_BACKGROUND", "INS_MAIN_BACKGROUND", "INS_MAP_LAND", "INS_MAP_POLITICAL_BOUNDS",
    "INS_MAP_REGION_AUSTRALIA", "INS_MAP_REGION_CENTRAL_AMERICA", "INS_MAP_REGION_CHINA_MONGOLIA",
    "INS_MAP_REGION_EASTERN_CANADA", "INS_MAP_REGION_EASTERN_EUROPE", "INS_MAP_REGION_EASTERN_US",
    "INS_MAP_REGION_ISLANDS",
    "INS_MAP_REGION_ISLANDS_LEFT", "INS_MAP_REGION_ISLANDS_RIGHT", "INS_MAP_REGION_MIDDLE_EAST",
    "INS_MAP_REGION_NORTHWEST_AFRICA", "INS_MAP_REGION_SCANDINAVIA", "INS_MAP_REGION_SIBERIA",
    "INS_MAP_REGION_SOUTHEAST_ASIA", "INS_MAP_REGION_SOUTHERN_AFRICA", "INS_MAP_REGION_SOUTHWESTERN_ASIA",
    "INS_MAP_REGION_SOUTH_AMERICA", "INS_MAP_REGION_WESTERN_CANADA", "INS_MAP_REGION_WESTERN_EUROPE",
    "INS_MAP_REGION_WESTERN_RUSSIA", "INS_MAP_REGION_WESTERN_US", "INS_MAP_REGION_WEST_CENTRAL_ASIA", "LOGO",
    "LOGO_INS", "MC_BUTN_DN", "MC_BUTN_UP", "MC_BUTTON", "MC_DN", "MC_FOUR_ARROWS", "MC_HANDLE",
    "MC_HANDLE_DRAGGING", "MC_LFT", "MC_LFT_RGT", "MC_RGT", "MC_ROT1", "MC_ROT1_LFT", "MC_ROT1_RGT", "MC_ROT2",
    "MC_ROT2_LFT", "MC_ROT2_RGT", "MC_ROT3", "MC_ROT3_LFT", "MC_ROT3_RGT", "MC_SPLITTER_H", "MC_SPLITTER_V",
    "MC_TEXT", "MC_UP", "MC_UP_DN", "MENU_POPUP_BODY", "MENU_TOP_LEVEL_BG", "OPTION_BUTTON", "PALETTE",
    "SCROLLBAR_CORNER", "SCROLLBAR_H", "SCROLLBAR_HANDLE", "SCROLLBAR_THUMB_V", "SCROLLBAR_TRACK", "SCROLLBAR_V",
    "SCROLL_BTN_H", "SCROLL_BTN_V", "SEPARATOR_HOR_TIGHT", "SLIDER_BG_GRAPH", "SLIDER_BG_H", "SLIDER_BG_H_HOVER",
    "SLIDER_FG_H", "SLIDER_FG_H_HOVER", "SLIDER_HANDLE_EMPTY", "WHITE",
};

// Sheets that the widget toolkit and the screens look up beyond that list,
// and the names they make at run time ("-disabled" frames, "_glass" twins).
const char* const toolkit_png_names[] = {
    "AIRCRAFT_CARD", "AIRCRAFT_CARD_ACTIVE", "BUTTON_MAJOR", "BUTTON_MAJOR_DISABLEABLE",
    "BUTTON_MINOR_DARK_DISABLEABLE", "BUTTON_MINOR_POPOUT", "BUTTON_SORT_ASCENDING", "BUTTON_SORT_DESCENDING",
    "BUTTON_TOGGLE_CENTER", "BUTTON_TOGGLE_LEFT", "BUTTON_TOGGLE_MINOR_DISABLEABLE", "BUTTON_TOGGLE_RIGHT",
    "DELETE_KEYFRAME", "DISCLOSE", "DROPDOWN-DISABLED", "FILL_BOX_POPUP", "FILL_BOX_TEXT-DISABLED",
    "FILL_BOX_TEXT_SPACIOUS-DISABLED", "FLOATING_WINDOW", "ICON_MAGNIFYING_GLASS", "LINK", "LOCK",
    "MENU_SEPARATOR_HOR", "PARTICLE_EDITOR/DOWN", "PARTICLE_EDITOR/DUPE", "PARTICLE_EDITOR/MINUS",
    "PARTICLE_EDITOR/PLUS", "PARTICLE_EDITOR/UP", "POP_LIST_SURFACE", "SCROLLBAR_CORNER_GLASS", "SCROLLBAR_H_GLASS",
    "SCROLLBAR_THUMB_H", "SCROLLBAR_THUMB_H_GLASS", "SCROLLBAR_THUMB_V_GLASS", "SCROLLBAR_V_GLASS",
    "SCROLL_BTN_H_GLASS", "SCROLL_BTN_V_GLASS", "SEARCH_BOX", "SHOW_HIDE", "SPLITTER_H", "SPLITTER_V",
};

// Stored with their suffix, unlike the images.
const char* const truetype_names[] = {
    "DEJAVUSANS.TTF", "DEJAVUSANSBOLD.TTF", "ROBOTO-BOLD.TTF", "ROBOTO-LIGHT.TTF", "ROBOTO-REGULAR.TTF",
    "ROBOTOCONDENSED-REGULAR.TTF",
};

// Debian ships Noto Sans CJK as a collection; it is embedded under this name.
const char* const cjk_font_name = "NOTOSANSCJK-SC-REGULAR.OTF";

// Only their presence in the table is checked, not their content.
const char* const translation_names[] = {
    "CHINESE.TXT", "FRENCH.TXT", "GERMAN.TXT", "ITALIAN.TXT", "JAPANESE.TXT",
    "KOREAN.TXT", "PORTUGUESE.TXT", "RUSSIAN.TXT", "SPANISH.TXT", "UKRAINIAN.TXT",
};

// Each program gives two files, name.QSA and name_MAPPING.QSV, so these 9 give 18 entries.
const char* const shader_programs[] = {
    "BACKGROUND_BLUR", "DEPTH_RESOLVE", "FONT", "GSTACK", "IN_PLACE_BLUR",
    "LEGACY_DEPTH", "LEGACY_FLAT", "MINIFY", "SINGLE_PASS_BLUR",
};

// A view over the resource's bytes, so substr and == can compare them without copying.
std::string_view bytes_of(const embedded_resource& r)
{
    return {reinterpret_cast<const char*>(r.data), r.size};
}

// The null check comes first, so a missing resource gives false. substr clamps to the end, so a
// resource shorter than the prefix compares unequal rather than throwing.
bool starts_with(const embedded_resource& r, std::string_view prefix)
{
    return r.data != nullptr && bytes_of(r).substr(0, prefix.size()) == prefix;
}

// Big-endian, the byte order PNG stores numbers in: bytes 00 00 01 00 give 256.
std::uint32_t read_be32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// EXPECT rather than ASSERT: a missing name is reported and the caller goes on with a null result.
embedded_resource present(const std::string& name)
{
    embedded_resource r = find_embedded_resource(name);
    EXPECT_NE(r.data, nullptr) << name << " is not embedded";
    EXPECT_GT(r.size, 0u) << name << " is empty";
    return r;
}

TEST(EmbeddedResources, EveryImageIsAPngWithASize)
{
    std::vector<const char*> images(std::begin(png_names), std::end(png_names));
    images.insert(images.end(), std::begin(toolkit_png_names), std::end(toolkit_png_names));
    for (const char* base : images) {
        std::string name = std::string(base) + ".PNG";
        embedded_resource r = present(name);
        // 33 bytes hold the 8-byte signature, the 4-byte length, the 4-byte type, the 13 IHDR data
        // bytes and its 4-byte CRC, so width at 16 and height at 20 are inside.
        ASSERT_GE(r.size, 33u) << name;
        EXPECT_TRUE(starts_with(r, "\x89PNG\r\n\x1a\n")) << name;
        // After the signature and the 4-byte chunk length, the first chunk must be IHDR.
        EXPECT_EQ(bytes_of(r).substr(12, 4), "IHDR") << name;
        EXPECT_GT(read_be32(r.data + 16), 0u) << name << " width";
        EXPECT_GT(read_be32(r.data + 20), 0u) << name << " height";
    }
}

TEST(EmbeddedResources, FontsCarryTrueTypeOrOpenTypeSignatures)
{
    for (const char* name : truetype_names) {
        embedded_resource r = present(name);
        // The version word 0x00010000 and the tag "true" both mark TrueType outlines. The first
        // prefix is given its length because it holds NUL bytes, which a plain string would stop
        // at.
        EXPECT_TRUE(starts_with(r, std::string_view("\x00\x01\x00\x00", 4)) || starts_with(r, "true")) << name;
    }
    // A single OpenType font or the collection Debian ships ("ttcf"), whose
    // Simplified Chinese face the font loader picks.
    embedded_resource cjk = present(cjk_font_name);
    // OTTO begins a single OpenType font with CFF outlines, ttcf a font collection.
    EXPECT_TRUE(starts_with(cjk, "OTTO") || starts_with(cjk, "ttcf"));
    // 10u << 20 is 10 MiB, 10 485 760 bytes.
    EXPECT_GT(cjk.size, 10u << 20);
}

TEST(EmbeddedResources, ShaderArchivesAndMappingsHaveTheirContainerFormats)
{
    for (const char* program : shader_programs) {
        embedded_resource archive = present(std::string(program) + ".QSA");
        // PK 03 04 is the signature of a ZIP local file header, with which an archive's first
        // member starts.
        EXPECT_TRUE(starts_with(archive, "PK\x03\x04")) << program;
        embedded_resource mapping = present(std::string(program) + "_MAPPING.QSV");
        // Only the four leading bytes of the mapping file are checked here.
        EXPECT_TRUE(starts_with(mapping, "QSV5")) << program;
    }
}

// The shader assets are built from the GLSL programs: each archive's first
// member is a SPIR-V module named after its program, and each mapping file
// declares names and instances (the graphics layer's tests read them whole).
TEST(EmbeddedResources, ShaderAssetsHoldCompiledPrograms)
{
    for (const char* program : shader_programs) {
        // The member name is compared in lower case, so FONT needs a member named font_ followed
        // by anything and .spv.
        std::string lower(program);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        embedded_resource archive = present(std::string(program) + ".QSA");
        // 30 bytes is the fixed part of a ZIP local header; the member's name follows it.
        ASSERT_GE(archive.size, 30u) << program;
        std::string_view bytes = bytes_of(archive);
        // The name length is the little-endian 16-bit field at offsets 26 and 27: a 300-byte name
        // stores 0x2C then 0x01.
        std::size_t name_length = archive.data[26] | (archive.data[27] << 8);
        // Offset 30 is within the archive after the size check, and substr clamps a length running
        // past the end instead of throwing.
        std::string_view member = bytes.substr(30, name_length);
        EXPECT_TRUE(member.starts_with(lower + "_") && member.ends_with(".spv")) << program << ": " << member;

        embedded_resource mapping = present(std::string(program) + "_MAPPING.QSV");
        ASSERT_GE(mapping.size, 16u) << program;
        std::uint32_t names = 0;
        // Copies the 32-bit count at offset 4 in host byte order; the 16-byte minimum above keeps
        // the read inside the file.
        std::memcpy(&names, mapping.data + 4, 4);
        EXPECT_GT(names, 0u) << program;
    }
}

TEST(EmbeddedResources, TheTableHoldsExactlyTheInventory)
{
    std::set<std::string> wanted;
    for (const char* base : png_names)
        wanted.insert(std::string(base) + ".PNG");
    for (const char* base : toolkit_png_names)
        wanted.insert(std::string(base) + ".PNG");
    for (const char* name : truetype_names)
        wanted.insert(name);
    wanted.insert(cjk_font_name);
    for (const char* name : translation_names)
        wanted.insert(name);
    for (const char* program : shader_programs) {
        wanted.insert(std::string(program) + ".QSA");
        wanted.insert(std::string(program) + "_MAPPING.QSV");
    }
    // 116 + 41 images, 6 TrueType fonts, 1 CJK font, 10 translations and 9 × 2 shader files make
    // 192; a name listed twice would lower the set's size.
    ASSERT_EQ(wanted.size(), 192u);

    std::set<std::string> embedded;
    // Built from the table's own index, so both extra and missing entries show in the comparison.
    for (std::size_t i = 0; i < platform::embedded_resource_count(); ++i)
        embedded.insert(std::string(platform::embedded_resource_name(i)));
    EXPECT_EQ(embedded, wanted);
    EXPECT_EQ(platform::embedded_resource_count(), 192u);
    // An index one past the last yields an empty name rather than failing.
    EXPECT_TRUE(platform::embedded_resource_name(192).empty());
}

TEST(EmbeddedResources, LookupIgnoresCase)
{
    const struct {
        const char* asked;
        const char* stored;
    } cases[] = {
        {"palette.png", "PALETTE.PNG"},
        {"Palette.Png", "PALETTE.PNG"},
        {"DejaVuSans.ttf", "DEJAVUSANS.TTF"},
        {"French.txt", "FRENCH.TXT"},
        {"NotoSansCJK-SC-Regular.otf", "NOTOSANSCJK-SC-REGULAR.OTF"},
        {"font_mapping.qsv", "FONT_MAPPING.QSV"},
    };
    for (const auto& c : cases) {
        // Both spellings must lead to the very same bytes, compared by pointer and size.
        embedded_resource asked = find_embedded_resource(c.asked);
        embedded_resource stored = find_embedded_resource(c.stored);
        ASSERT_NE(stored.data, nullptr) << c.stored;
        EXPECT_EQ(asked.data, stored.data) << c.asked;
        EXPECT_EQ(asked.size, stored.size) << c.asked;
    }
    // Every name of the table is found by its own spelling and in lower case.
    for (std::size_t i = 0; i < platform::embedded_resource_count(); ++i) {
        // Lower-casing uses std::tolower on unsigned char values, so only ASCII letters change.
        std::string name(platform::embedded_resource_name(i));
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(find_embedded_resource(name).data, nullptr) << name;
        EXPECT_EQ(find_embedded_resource(lower).data, find_embedded_resource(name).data) << lower;
    }
}

TEST(EmbeddedResources, UnknownNamesFindNothing)
{
    // Bare base names, cut or lengthened extensions, an added leading letter and the empty name:
    // only a whole name may match.
    for (const char* name : {"", "PALETTE", "PALETTE.PN", "PALETTE.PNGX", "XPALETTE.PNG", "A", "ZZZ.PNG"}) {
        embedded_resource r = find_embedded_resource(name);
        EXPECT_EQ(r.data, nullptr) << name;
        EXPECT_EQ(r.size, 0u) << name;
    }
    // The trailing NUL counts as part of the 12-byte name, so this is not the 11-byte PALETTE.PNG
    // and must find nothing.
    EXPECT_EQ(find_embedded_resource(std::string_view("PALETTE.PNG\0", 12)).data, nullptr);
}

} // namespace
