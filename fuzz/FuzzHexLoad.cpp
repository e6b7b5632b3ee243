// Treats the input as a deciphered firmware text: the load check, the record reader
// and the image builder must agree with each other and stay inside their buffers.
//
// Mutated texts rarely keep their checksums right, which would leave everything past
// the check unexercised; so each input is tried as it is, with the count and checksum
// of every well-formed line put right, and adopted unchecked, which shows the reader
// and the builder lines that the check would never let through.

#include "codec/Crc16.h"
#include "image/FirmwareFile.h"
#include "image/FlashLayout.h"
#include "image/HexDigit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace vantrel {
namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void PutByte(std::uint8_t* at, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    at[0] = std::uint8_t(kDigits[(value >> 4) & 0x0F]);
    at[1] = std::uint8_t(kDigits[value & 0x0F]);
}

// Sets the count byte and the checksum of every line that is ':', 10 to 42 hex digits
// in pairs and CR LF. Returns false when nothing changed.
bool RepairRecords(std::vector<std::uint8_t>& text) {
    bool changed = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end + 1 < text.size() && !(text[end] == '\r' && text[end + 1] == '\n')) {
            ++end;
        }
        if (end + 1 >= text.size()) {
            break;
        }
        const std::size_t digits = end - pos - 1;
        const bool hexOnly =
            std::all_of(text.begin() + std::ptrdiff_t(pos) + 1, text.begin() + std::ptrdiff_t(end),
                        [](std::uint8_t c) { return HexDigitValue(c) >= 0; });
        if (text[pos] == ':' && hexOnly && digits % 2 == 0 && digits >= 10 && digits <= 42) {
            const std::size_t bytes = digits / 2;
            std::uint8_t* line = text.data() + pos + 1;
            PutByte(line, unsigned(bytes - 5));
            unsigned sum = 0;
            for (std::size_t k = 0; k + 1 < bytes; ++k) {
                sum += unsigned(HexDigitValue(line[2 * k]) << 4 | HexDigitValue(line[2 * k + 1]));
            }
            PutByte(line + 2 * (bytes - 1), 0x100 - (sum & 0xFF));
            changed = true;
        }
        pos = end + 2;
    }
    return changed;
}

// Reads every record from the start with a destination of exactly `capacity` bytes,
// so that any write past it is caught. Returns the number of records read.
std::uint32_t ReadAllRecords(CFirmwareFile& file, std::uint16_t capacity, bool wellFormed) {
    const std::unique_ptr<std::uint8_t[]> destination(new std::uint8_t[capacity]);
    file.SetReaderPosition(0);
    std::uint32_t records = 0;
    std::uint32_t lastPosition = 0;
    for (;;) {
        const std::uint16_t got = file.ReadRecord(destination.get(), capacity);
        if (got == 0) {
            break;
        }
        Require(got <= capacity && got <= kMaxRecordBytes);
        // Every record moves the reader on, so the loop ends.
        Require(file.ReaderPosition() > lastPosition);
        lastPosition = file.ReaderPosition();
        if (wellFormed && capacity >= kMaxRecordBytes) {
            Require(got == destination[0] + 5u);
        }
        ++records;
    }
    return records;
}

// True when bytes [first, last) of the image are all erased.
bool Erased(std::span<const std::uint8_t> image, std::size_t first, std::size_t last) {
    static const std::vector<std::uint8_t> erased(kFlashImageSize, kErasedByte);
    return std::memcmp(image.data() + first, erased.data(), last - first) == 0;
}

ImageSummary CheckImage(CFirmwareFile& file, bool accepted) {
    const ImageSummary summary = file.BuildImage();
    const std::span<const std::uint8_t> image = file.FlashImage();
    Require(image.size() == kFlashImageSize);
    if (summary.m_length == 0) {
        Require(summary.m_start == 0 && summary.m_crc == 0);
        Require(Erased(image, 0, image.size()));
        return summary;
    }
    Require(accepted);
    Require(summary.m_start % 4 == 0 && summary.m_length % 4 == 0);
    Require(summary.m_start >= kFlashImageBase);
    Require(std::uint64_t(summary.m_start) + summary.m_length <= kFlashImageEnd);
    const std::size_t first = summary.m_start - kFlashImageBase;
    const std::size_t last = first + summary.m_length;
    Require(ComputeCrc16(image.data() + first, summary.m_length) == summary.m_crc);
    // Nothing was written outside the window.
    Require(Erased(image, 0, first) && Erased(image, last, image.size()));
    return summary;
}

bool SameWindow(const ImageSummary& a, const ImageSummary& b) {
    return a.m_start == b.m_start && a.m_length == b.m_length && a.m_crc == b.m_crc &&
           a.m_uncoveredBytes == b.m_uncoveredBytes;
}

// The same text stored enciphered, as a firmware file is: the load deciphers it part by
// part as its check goes, and must judge and count it exactly as the plain text.
void CompareEnciphered(const CFirmwareFile& plain, std::span<const std::uint8_t> text) {
    static CFirmwareFile stored;
    static const CCipherKeys keys = [] {
        CCipherKeys k;
        k.Setup(CCipherSettings{});
        stored.SetFileKeys(k.m_fileTable);
        return k;
    }();
    std::vector<std::uint8_t> enciphered(text.begin(), text.end());
    CipherFileEncode(keys.m_fileTable, enciphered.data(), std::uint32_t(enciphered.size()));
    const bool accepted = stored.LoadBytes(enciphered, "fuzz");
    Require(accepted == (plain.Length() != 0));
    Require(stored.LastError().m_cause == plain.LastError().m_cause);
    Require(stored.LastError().m_line == plain.LastError().m_line);
    Require(stored.LastError().m_message == plain.LastError().m_message);
    Require(stored.LineCount() == plain.LineCount() && stored.RecordCount() == plain.RecordCount());
    Require(SameWindow(stored.LoadedWindow(), plain.LoadedWindow()));
    if (accepted) {
        const std::span<const std::uint8_t> deciphered = stored.Text();
        Require(std::equal(deciphered.begin(), deciphered.end(), text.begin(), text.end()));
    }
}

void ExerciseUnchecked(CFirmwareFile& file, std::span<const std::uint8_t> text,
                       std::uint16_t smallCapacity) {
    file.AdoptUncheckedText(text);
    Require(file.Length() == text.size());
    ReadAllRecords(file, 255, false);
    ReadAllRecords(file, smallCapacity, false);
    CheckImage(file, true);
}

void Exercise(CFirmwareFile& file, std::span<const std::uint8_t> text,
              std::uint16_t smallCapacity) {
    const bool accepted = file.LoadPlainText(text, "fuzz");
    if (accepted) {
        Require(file.Length() == text.size());
        Require(file.LineCount() >= file.RecordCount());
        Require(file.LastError().m_cause == ELoadError::None);
    } else {
        Require(file.Length() == 0);
        Require(file.LastError().m_cause != ELoadError::None);
    }

    const std::uint32_t records = ReadAllRecords(file, 255, accepted);
    if (accepted) {
        // The check counted exactly the lines that the reader goes on to take.
        Require(records == file.RecordCount());
    } else {
        Require(records == 0);
    }
    ReadAllRecords(file, smallCapacity, accepted);
    const ImageSummary built = CheckImage(file, accepted);
    // The load's own walk found the window that the reader's build finds, without it.
    Require(SameWindow(file.LoadedWindow(), accepted ? built : ImageSummary{}));
    CompareEnciphered(file, text);
}

int RunOneInput(const std::uint8_t* data, std::size_t size) {
    // One object for the whole run: it keeps its 1 MiB image from build to build.
    static CFirmwareFile file;
    const auto smallCapacity = std::uint16_t(size == 0 ? 0 : data[size - 1] % 8);

    Exercise(file, {data, size}, smallCapacity);
    std::vector<std::uint8_t> repaired(data, data + size);
    if (RepairRecords(repaired)) {
        Exercise(file, repaired, smallCapacity);
    }
    ExerciseUnchecked(file, {data, size}, smallCapacity);
    return 0;
}

} // namespace
} // namespace vantrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vantrel::RunOneInput(data, size);
}
