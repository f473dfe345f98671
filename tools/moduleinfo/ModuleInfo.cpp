#include "ModuleInfo.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace drums {

namespace {

// A fixed-size char array of the SDK's info records, up to its terminator.
template <std::size_t N>
std::string text(const Steinberg::char8 (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

std::string jsonString(const std::string& value)
{
    std::string out = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string boolean(bool value) { return value ? "true" : "false"; }

// "Instrument|Drum" becomes ["Instrument", "Drum"]; an empty text no entry.
std::string subCategories(const std::string& categories)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < categories.size()) {
        const std::size_t bar = categories.find('|', start);
        const std::size_t end = bar == std::string::npos ? categories.size() : bar;
        if (end > start) parts.push_back(categories.substr(start, end - start));
        start = end + 1;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + jsonString(parts[i]);
    return out + "]";
}

std::string moduleVersion(const std::vector<Steinberg::PClassInfo2>& classes)
{
    for (const auto& info : classes)
        if (text(info.category) == kVstAudioEffectClass) return text(info.version);
    return classes.empty() ? std::string() : text(classes.front().version);
}

std::string factoryInfo(const Steinberg::PFactoryInfo& info)
{
    using Steinberg::PFactoryInfo;
    return "  \"Factory Info\": {\n"
           "    \"Vendor\": " + jsonString(text(info.vendor)) + ",\n"
           "    \"URL\": " + jsonString(text(info.url)) + ",\n"
           "    \"E-Mail\": " + jsonString(text(info.email)) + ",\n"
           "    \"Flags\": {\n"
           "      \"Unicode\": " + boolean(info.flags & PFactoryInfo::kUnicode) + ",\n"
           "      \"Classes Discardable\": " + boolean(info.flags & PFactoryInfo::kClassesDiscardable) + ",\n"
           "      \"Component Non Discardable\": " + boolean(info.flags & PFactoryInfo::kComponentNonDiscardable) + "\n"
           "    }\n"
           "  },\n";
}

// A class without a vendor of its own has the factory's; hosts that list the
// module from this file alone cannot look that up, so it is written out.
std::string classInfo(const Steinberg::PClassInfo2& info, const std::string& factoryVendor)
{
    const std::string vendor = text(info.vendor).empty() ? factoryVendor : text(info.vendor);
    return "    {\n"
           "      \"CID\": " + jsonString(classIdText(info.cid)) + ",\n"
           "      \"Category\": " + jsonString(text(info.category)) + ",\n"
           "      \"Name\": " + jsonString(text(info.name)) + ",\n"
           "      \"Vendor\": " + jsonString(vendor) + ",\n"
           "      \"Version\": " + jsonString(text(info.version)) + ",\n"
           "      \"SDKVersion\": " + jsonString(text(info.sdkVersion)) + ",\n"
           "      \"Sub Categories\": " + subCategories(text(info.subCategories)) + ",\n"
           "      \"Class Flags\": " + std::to_string(info.classFlags) + ",\n"
           "      \"Snapshots\": [],\n"
           "      \"Cardinality\": " + std::to_string(info.cardinality) + "\n"
           "    }";
}

}  // namespace

std::string classIdText(const Steinberg::TUID cid, bool comFormat)
{
    // The COM form prints the 32-bit and the two 16-bit fields of the GUID,
    // which are stored least significant byte first.
    static constexpr int comOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string out;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        const int index = comFormat ? comOrder[i] : i;
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(cid[index]));
        out += digits;
    }
    return out;
}

std::string moduleInfoJson(const host::Module& module, const std::string& name)
{
    const std::vector<Steinberg::PClassInfo2> classes = module.classes();
    const Steinberg::PFactoryInfo factory = module.factoryInfo();
    const std::string factoryVendor = text(factory.vendor);
    std::string json = "{\n"
                       "  \"Name\": " + jsonString(name) + ",\n"
                       "  \"Version\": " + jsonString(moduleVersion(classes)) + ",\n" +
                       factoryInfo(factory) +
                       "  \"Compatibility\": [],\n"
                       "  \"Classes\": [\n";
    for (std::size_t i = 0; i < classes.size(); ++i) json += classInfo(classes[i], factoryVendor) + (i + 1 < classes.size() ? ",\n" : "\n");
    return json + "  ]\n}\n";
}

}  // namespace drums
