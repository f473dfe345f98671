#include "UserPresets/UserPreset.h"

#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <utility>

namespace drums {
namespace {

constexpr unsigned char magic[8] = {'V', 'T', 'R', 'K', 'I', 'T', '1', '4'};
constexpr std::uint32_t formatVersion = 1;
constexpr std::size_t headerBytes = 20;
constexpr std::size_t recordBytes = 12;
constexpr std::size_t checksumBytes = 4;
constexpr std::size_t maxRecords = ParamCount;
constexpr double sameSoundTolerance = 0.00001;

constexpr const char* badNameMessage = "Use a non-empty name (up to 512 UTF-8 bytes), without control characters.";
constexpr const char* badValueMessage = "Invalid sound setting. The preset was not saved.";
constexpr const char* notAKitMessage = "This is not an Veltrane 1.4 .drumkit file.";
constexpr const char* versionMessage = "This preset uses an unsupported format version.";
constexpr const char* incompleteMessage = "The preset is incomplete or invalid.";
constexpr const char* checksumMessage = "The preset is damaged (checksum mismatch).";
constexpr const char* nameMessage = "The preset name is invalid.";
constexpr const char* unknownIdMessage = "The preset contains unknown or duplicate settings.";
constexpr const char* invalidValueMessage = "The preset contains an invalid sound setting.";

void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void put64(std::vector<unsigned char>& out, std::uint64_t v)
{
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

std::uint32_t get32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t get64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(get32(p)) | static_cast<std::uint64_t>(get32(p + 4)) << 32;
}

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double doubleOf(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool validValue(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

// The multi-byte UTF-8 forms: lead byte range, sequence length, the payload
// bits of the lead byte and the smallest code point (no overlong forms).
struct Utf8Form {
    unsigned char firstLead;
    unsigned char lastLead;
    std::size_t length;
    unsigned char leadBits;
    std::uint32_t smallest;
};

constexpr Utf8Form utf8Forms[] = {
    {0xC2, 0xDF, 2, 0x1F, 0x80},
    {0xE0, 0xEF, 3, 0x0F, 0x800},
    {0xF0, 0xF4, 4, 0x07, 0x10000},
};

const Utf8Form* formOf(unsigned char lead)
{
    for (const Utf8Form& form : utf8Forms)
        if (lead >= form.firstLead && lead <= form.lastLead) return &form;
    return nullptr;
}

// Length of the well-formed multi-byte sequence at `at`, or 0.
std::size_t multiByteLength(const std::string& text, std::size_t at)
{
    const Utf8Form* form = formOf(static_cast<unsigned char>(text[at]));
    if (form == nullptr || text.size() - at < form->length) return 0;
    std::uint32_t codePoint = static_cast<unsigned char>(text[at]) & form->leadBits;
    for (std::size_t k = 1; k < form->length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (next & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < form->smallest || codePoint > 0x10FFFF || surrogate) return 0;
    return form->length;
}

const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

bool fail(std::string& message, const char* text)
{
    message = text;
    return false;
}

}  // namespace

std::uint32_t crc32(const unsigned char* data, std::size_t size)
{
    const auto& table = crcTable();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::size_t utf8SequenceLength(const std::string& text, std::size_t at)
{
    if (at >= text.size()) return 0;
    return static_cast<unsigned char>(text[at]) < 0x80 ? 1 : multiByteLength(text, at);
}

bool validName(const std::string& name)
{
    if (name.empty() || name.size() > presetMaxNameBytes) return false;
    bool hasNonSpace = false;
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte >= 0x80) {
            const std::size_t length = multiByteLength(name, at);
            if (length == 0) return false;
            hasNonSpace = true;
            at += length;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) return false;
        hasNonSpace = hasNonSpace || byte != 0x20;
        ++at;
    }
    return hasNonSpace;
}

bool encodePreset(const UserPreset& preset, std::vector<unsigned char>& out, std::string& message)
{
    message.clear();
    if (!validName(preset.name)) return fail(message, badNameMessage);
    for (std::size_t id = 0; id < SoundParamCount; ++id)
        if (!validValue(preset.values[id])) return fail(message, badValueMessage);

    std::vector<unsigned char> bytes(magic, magic + sizeof magic);
    bytes.reserve(headerBytes + preset.name.size() + recordBytes * SoundParamCount + checksumBytes);
    put32(bytes, formatVersion);
    put32(bytes, static_cast<std::uint32_t>(preset.name.size()));
    put32(bytes, SoundParamCount);
    bytes.insert(bytes.end(), preset.name.begin(), preset.name.end());
    for (std::uint32_t id = 0; id < SoundParamCount; ++id) {
        put32(bytes, id);
        put64(bytes, bitsOf(preset.values[id]));
    }
    put32(bytes, crc32(bytes.data(), bytes.size()));
    out.swap(bytes);
    return true;
}

bool decodePreset(const unsigned char* data, std::size_t size, UserPreset& out, std::string& message)
{
    message.clear();
    if (size < headerBytes + checksumBytes || size > presetMaxBytes || std::memcmp(data, magic, sizeof magic) != 0)
        return fail(message, notAKitMessage);
    if (get32(data + 8) != formatVersion) return fail(message, versionMessage);
    const std::size_t nameBytes = get32(data + 12);
    const std::size_t records = get32(data + 16);
    if (records == 0 || records > maxRecords || nameBytes > presetMaxNameBytes ||
        size != headerBytes + nameBytes + recordBytes * records + checksumBytes)
        return fail(message, incompleteMessage);
    if (get32(data + size - checksumBytes) != crc32(data, size - checksumBytes))
        return fail(message, checksumMessage);

    UserPreset decoded{std::string(reinterpret_cast<const char*>(data + headerBytes), nameBytes), defaults()};
    if (!validName(decoded.name)) return fail(message, nameMessage);
    std::bitset<SoundParamCount> seen;
    const unsigned char* record = data + headerBytes + nameBytes;
    for (std::size_t r = 0; r < records; ++r, record += recordBytes) {
        const std::uint32_t id = get32(record);
        if (id >= SoundParamCount || seen[id]) return fail(message, unknownIdMessage);
        const double value = doubleOf(get64(record + 4));
        if (!validValue(value)) return fail(message, invalidValueMessage);
        decoded.values[id] = value;
        seen[id] = true;
    }
    out = std::move(decoded);
    return true;
}

bool sameSound(const SoundValues& a, const SoundValues& b)
{
    for (std::size_t id = 0; id < SoundParamCount; ++id)
        // A NaN difference is no match: a non-finite value equals no kit value.
        if (!(std::fabs(a[id] - b[id]) <= sameSoundTolerance)) return false;
    return true;
}

}  // namespace drums
