// The bundle's moduleinfo.json is strict JSON and says what the factory says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "JsonReader.h"
#include "ModuleInfo.h"
#include "host/Module.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace drums::test {
namespace {

// The file is read in binary, so its bytes arrive unchanged. A path that cannot be opened gives an
// empty string instead of an error.
std::string fileText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// N comes from the array itself, so strnlen stops at its end even when the text fills it with no
// terminating zero.
template <std::size_t N>
std::string field(const Steinberg::char8 (&text)[N])
{
    return std::string(text, strnlen(text, N));
}

// Gives the form the factory uses for subcategories: the items "Instrument" and "Drum" become
// "Instrument|Drum", and an empty array becomes "".
std::string joinedWithBars(const Json& array)
{
    std::string out;
    for (const Json& item : array.items) out += (out.empty() ? "" : "|") + item.string;
    return out;
}

class ModuleInfo : public ::testing::Test {
protected:
    // Runs before each ModuleInfo test. A failed ASSERT here makes googletest skip the test body,
    // so the bodies can use module and info without checking them.
    void SetUp() override
    {
        std::string error;
        module = host::Module::load(VELTRANE_BUNDLE_PATH, error);
        ASSERT_TRUE(module) << error;
        ASSERT_NO_THROW(info = JsonReader(fileText(VELTRANE_MODULEINFO)).document()) << VELTRANE_MODULEINFO;
    }
    std::shared_ptr<host::Module> module;
    Json info;
};

TEST_F(ModuleInfo, TopLevelAndFactoryInfoFollowTheFactory)
{
    // Comparing the keys as a vector checks their order as well as their names, and an extra or
    // missing key fails too.
    std::vector<std::string> keys;
    for (const auto& f : info.fields) keys.push_back(f.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"Name", "Version", "Factory Info", "Compatibility", "Classes"}));
    EXPECT_EQ(info["Name"].string, "Veltrane_1_4");
    EXPECT_EQ(info["Version"].string, "1.4.0");
    // The kind is checked as well as the emptiness, because an empty item list alone does not
    // prove that the value is an array.
    EXPECT_EQ(info["Compatibility"].kind, Json::Kind::Array);
    EXPECT_TRUE(info["Compatibility"].items.empty());

    const Steinberg::PFactoryInfo factory = module->factoryInfo();
    const Json& f = info["Factory Info"];
    EXPECT_EQ(f["Vendor"].string, field(factory.vendor));
    // The literal beside the factory comparison catches the case where file and factory agree on
    // the wrong vendor.
    EXPECT_EQ(f["Vendor"].string, "Orrel Audio");
    EXPECT_EQ(f["URL"].string, field(factory.url));
    EXPECT_EQ(f["E-Mail"].string, field(factory.email));
    const Json& flags = f["Flags"];
    EXPECT_EQ(flags["Unicode"].kind, Json::Kind::Boolean);
    EXPECT_TRUE(flags["Unicode"].boolean);
    // The factory packs its flags into one integer, so each bit is masked out and turned into a
    // bool before it is compared with the JSON value.
    EXPECT_EQ(flags["Classes Discardable"].boolean, (factory.flags & Steinberg::PFactoryInfo::kClassesDiscardable) != 0);
    EXPECT_EQ(flags["Component Non Discardable"].boolean,
              (factory.flags & Steinberg::PFactoryInfo::kComponentNonDiscardable) != 0);
}

TEST_F(ModuleInfo, ClassesAreTheFactorysClassesInOrder)
{
    const std::vector<Steinberg::PClassInfo2> classes = module->classes();
    const Json& listed = info["Classes"];
    // Both sizes are asserted, not just expected: the loop indexes the two lists in step, and the
    // checks after it read items 0 and 1.
    ASSERT_EQ(listed.items.size(), classes.size());
    ASSERT_EQ(classes.size(), 2u);
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const Json& c = listed.items[i];
        const Steinberg::PClassInfo2& expected = classes[i];
        EXPECT_EQ(c["CID"].string, classIdText(expected.cid));
        // A class id has 16 bytes, written as two digits each, which makes 32 characters. The next
        // check admits upper-case hexadecimal digits only, without braces or dashes.
        EXPECT_EQ(c["CID"].string.size(), 32u);
        EXPECT_EQ(c["CID"].string.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(c["Category"].string, field(expected.category));
        EXPECT_EQ(c["Name"].string, field(expected.name));
        // The classes leave their vendor to the factory's.
        EXPECT_EQ(field(expected.vendor), "");
        EXPECT_EQ(c["Vendor"].string, "Orrel Audio");
        EXPECT_EQ(c["Version"].string, field(expected.version));
        EXPECT_EQ(c["SDKVersion"].string, field(expected.sdkVersion));
        // The JSON holds an array where the factory holds one string, so the array is joined
        // before comparing.
        EXPECT_EQ(joinedWithBars(c["Sub Categories"]), field(expected.subCategories));
        EXPECT_EQ(c["Class Flags"].number, expected.classFlags);
        EXPECT_EQ(c["Cardinality"].number, expected.cardinality);
        EXPECT_EQ(c["Snapshots"].kind, Json::Kind::Array);
        EXPECT_TRUE(c["Snapshots"].items.empty());
    }
    // What hosts list without loading the module.
    const Json& processor = listed.items[0];
    EXPECT_EQ(processor["Category"].string, kVstAudioEffectClass);
    EXPECT_EQ(processor["Name"].string, "Veltrane 1.4");
    // Asserted because the next two lines index both entries.
    ASSERT_EQ(processor["Sub Categories"].items.size(), 2u);
    EXPECT_EQ(processor["Sub Categories"].items[0].string, "Instrument");
    EXPECT_EQ(processor["Sub Categories"].items[1].string, "Drum");
    EXPECT_EQ(processor["Class Flags"].number, 1);
    EXPECT_EQ(processor["Cardinality"].number, 0x7FFFFFFF);
    EXPECT_EQ(processor["CID"].string.substr(0, 8), "56545235");  // 'VTR5'
    const Json& controller = listed.items[1];
    EXPECT_EQ(controller["Category"].string, kVstComponentControllerClass);
    EXPECT_TRUE(controller["Sub Categories"].items.empty());
    EXPECT_EQ(controller["Class Flags"].number, 0);
}

// Shell completion ends a bundle's path with "/"; the module's name is still
// the bundle's.
TEST(ModuleInfoTool, ABundlePathEndingInASlashGivesTheSameFile)
{
    const std::string output = ::testing::TempDir() + "moduleinfo-slash.json";
    // The single quotes keep a path with spaces as one shell argument. The slash is added inside
    // the quotes, directly after the bundle path.
    const std::string command =
        std::string("'") + VELTRANE_MODULEINFO_EXE + "' '" + VELTRANE_BUNDLE_PATH + "/' '" + output + "'";
    // If the tool fails, the test stops here, before it would compare a file that may not have
    // been written.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(fileText(output.c_str()), fileText(VELTRANE_MODULEINFO));
    std::remove(output.c_str());
}

// The plain form writes the bytes in order. The COM form reverses the first four and swaps the
// next two pairs: 35 52 54 56, 1C 3A, 07 4E becomes 56545235, 3A1C, 4E07. The last eight bytes
// stay as they are in both.
TEST(ClassIdText, PlainAndComForms)
{
    const Steinberg::TUID id = {0x35, 0x52, 0x54, 0x56, 0x1C, 0x3A, 0x07, 0x4E,
                                static_cast<char>(0x9B), 0x52, static_cast<char>(0xD6), static_cast<char>(0xE1),
                                0x7F, 0x40, static_cast<char>(0xC2), static_cast<char>(0xA8)};
    EXPECT_EQ(classIdText(id, false), "355254561C3A074E9B52D6E17F40C2A8");
    EXPECT_EQ(classIdText(id, true), "565452353A1C4E079B52D6E17F40C2A8");
}

TEST(JsonReaderSelfCheck, RefusesWhatIsNotStrictJson)
{
    // In order: a trailing comma in an object, one in an array, text after the document, a missing
    // colon, a repeated key, and a raw tab inside a string.
    for (const char* bad : {"{\"a\": 1,}", "[1, 2,]", "{\"a\": 1} x", "{\"a\" 1}", "{\"a\": 1, \"a\": 2}", "\"\t\""})
        EXPECT_THROW(JsonReader(bad).document(), std::runtime_error) << bad;
    const Json ok = JsonReader("{\"k\": [true, false, null, -12, \"q\\\"\\u0041\"]}").document();
    EXPECT_TRUE(ok["k"].items[0].boolean);
    EXPECT_FALSE(ok["k"].items[1].boolean);
    EXPECT_EQ(ok["k"].items[3].number, -12);
    EXPECT_EQ(ok["k"].items[4].string, "q\"A");
}

}  // namespace
}  // namespace drums::test
