#include "image/FirmwareFile.h"

#include "codec/Crc16.h"
#include "image/HexCheck.h"
#include "image/HexDigit.h"
#include "image/RecordWalk.h"
#include "platform/Files.h"
#include "platform/LargeBlock.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

// Leaves new elements uninitialised: the text buffer is about to be overwritten by the
// file, and zeroing megabytes first is a sizeable share of a whole `info` run. A text of
// a megabyte or more lives in a large block, which needs far fewer page faults.
constexpr std::size_t kLargeBlockBytes = 1024 * 1024;

template <class T>
struct CUninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = CUninitialisedAllocator<U>;
    };
    CUninitialisedAllocator() = default;
    template <class U>
    explicit CUninitialisedAllocator(const CUninitialisedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n * sizeof(T) < kLargeBlockBytes) {
            return std::allocator<T>::allocate(n);
        }
        return static_cast<T*>(AllocateLargeBlock(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kLargeBlockBytes) {
            std::allocator<T>::deallocate(p, n);
            return;
        }
        FreeLargeBlock(p, n * sizeof(T));
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using TextBytes = std::vector<std::uint8_t, CUninitialisedAllocator<std::uint8_t>>;

} // namespace

struct CFirmwareFile::CText {
    // The text plus one NUL, so that a look at the byte after the last one stays inside.
    TextBytes m_bytes;
    // What the load's check found the text writes into program flash.
    ImageSummary m_window;
    std::uint32_t Length() const { return std::uint32_t(m_bytes.size() - 1); }
};

namespace {

constexpr std::uint16_t kRecordCapacity = 255;

// The "%x" reading of one pair: two hex digits give their value, a hex digit followed
// by anything else gives that digit's value, and anything else reads as 0.
std::uint8_t ConvertPair(std::uint8_t high, std::uint8_t low) {
    const int h = HexDigitValue(high);
    if (h < 0) {
        return 0;
    }
    const int l = HexDigitValue(low);
    return std::uint8_t(l < 0 ? h : h * 16 + l);
}

// The first CR LF that begins at or after `from` and before `end`, or `end`. The byte
// at `end` must be readable (the text's NUL is).
const std::uint8_t* FindLineEnd(const std::uint8_t* from, const std::uint8_t* end) {
    while (from < end) {
        const auto* cr =
            static_cast<const std::uint8_t*>(std::memchr(from, '\r', std::size_t(end - from)));
        if (cr == nullptr) {
            return end;
        }
        if (cr[1] == '\n') {
            return cr;
        }
        from = cr + 1;
    }
    return end;
}

std::uint32_t CountLineEnds(const TextBytes& bytes, std::uint32_t length) {
    std::uint32_t count = 0;
    const std::uint8_t* end = bytes.data() + length; // the NUL follows
    for (const std::uint8_t* at = FindLineEnd(bytes.data(), end); at < end;
         at = FindLineEnd(at + 2, end)) {
        ++count;
    }
    return count;
}

} // namespace

CFirmwareFile::CFirmwareFile() = default;
CFirmwareFile::~CFirmwareFile() = default;

std::uint32_t CFirmwareFile::Length() const {
    std::lock_guard lock(m_textMutex);
    return m_text ? m_text->Length() : 0;
}

std::span<const std::uint8_t> CFirmwareFile::Text() const {
    std::lock_guard lock(m_textMutex);
    if (!m_text) {
        return {};
    }
    return {m_text->m_bytes.data(), m_text->Length()};
}

bool CFirmwareFile::Refuse(ELoadError cause, std::string message) {
    // A failed load must never leave the previous firmware looking loaded: an upgrade
    // started now would program a file the user no longer means.
    {
        std::lock_guard lock(m_textMutex);
        m_text.reset();
    }
    m_lineCount.store(0);
    m_recordCount = 0;
    m_uncoveredBytes = 0;
    m_lastError.m_cause = cause;
    m_lastError.m_path = m_path;
    m_lastError.m_message = std::move(message);
    return false;
}

namespace {

// Reads the firmware file into storage that `resize` provides (see ReadRegularFileInto).
bool ReadFirmwareBytes(const std::string& path, const FileBufferResize& resize, std::size_t& length,
                       CLoadError& error) {
    error = {ELoadError::None, path, 0, {}};
    CFileError fileError;
    if (!ReadRegularFileInto(path, kMaxFirmwareFileBytes, resize, length, fileError)) {
        if (fileError.m_problem == EFileProblem::TooLarge) {
            error.m_cause = ELoadError::TooLarge;
            error.m_message = "is too large to be firmware (more than 64 MiB)";
        } else {
            error.m_cause = ELoadError::Unreadable;
            error.m_message = std::move(fileError.m_message);
        }
        return false;
    }
    if (length == 0) {
        error.m_cause = ELoadError::Empty;
        error.m_message = "file is empty";
        return false;
    }
    return true;
}

} // namespace

bool ReadFirmwareFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                      CLoadError& error) {
    std::size_t length = 0;
    const bool read = ReadFirmwareBytes(
        path,
        [&bytes](std::size_t size) {
            bytes.resize(size);
            return bytes.data();
        },
        length, error);
    bytes.resize(read ? length : 0);
    return read;
}

bool CFirmwareFile::LoadHexFile(const std::string& path) {
    m_path = path;
    m_lastError = {ELoadError::None, m_path, 0, {}};
    auto text = std::make_unique<CText>();
    TextBytes& bytes = text->m_bytes;
    std::size_t read = 0;
    CLoadError readError;
    if (!ReadFirmwareBytes(
            m_path,
            [&bytes](std::size_t size) {
                bytes.resize(size);
                return bytes.data();
            },
            read, readError)) {
        return Refuse(readError.m_cause, std::move(readError.m_message));
    }
    bytes.resize(read);
    bytes.push_back(0);
    return Adopt(std::move(text), &m_fileTable);
}

bool CFirmwareFile::LoadBytes(std::span<const std::uint8_t> enciphered, const std::string& name) {
    m_path = name;
    m_lastError = {ELoadError::None, m_path, 0, {}};
    if (enciphered.empty()) {
        return Refuse(ELoadError::Empty, "file is empty");
    }
    if (enciphered.size() > kMaxFirmwareFileBytes) {
        return Refuse(ELoadError::TooLarge, "is too large to be firmware (more than 64 MiB)");
    }
    auto text = std::make_unique<CText>();
    text->m_bytes.assign(enciphered.begin(), enciphered.end());
    text->m_bytes.push_back(0);
    return Adopt(std::move(text), &m_fileTable);
}

void CFirmwareFile::Reject(const CLoadError& error) {
    m_path = error.m_path;
    Refuse(error.m_cause, error.m_message);
    // The line too: neither lost for a file refused elsewhere nor left from the last one.
    m_lastError.m_line = error.m_line;
}

void CFirmwareFile::AdoptTextOf(const CFirmwareFile& loaded) {
    std::shared_ptr<const CText> text;
    {
        std::lock_guard lock(loaded.m_textMutex);
        text = loaded.m_text;
    }
    {
        std::lock_guard lock(m_textMutex);
        m_text = std::move(text);
    }
    m_path = loaded.m_path;
    m_lastError = {ELoadError::None, m_path, 0, {}};
    m_lineCount.store(loaded.m_lineCount.load());
    m_recordCount = loaded.m_recordCount;
    m_uncoveredBytes = loaded.m_uncoveredBytes;
}

bool CFirmwareFile::LoadPlainText(std::span<const std::uint8_t> plain, const std::string& label) {
    m_path = label;
    m_lastError = {ELoadError::None, m_path, 0, {}};
    if (plain.empty()) {
        return Refuse(ELoadError::Empty, "file is empty");
    }
    if (plain.size() > kMaxFirmwareFileBytes) {
        return Refuse(ELoadError::TooLarge, "is too large to be firmware (more than 64 MiB)");
    }
    auto text = std::make_unique<CText>();
    text->m_bytes.assign(plain.begin(), plain.end());
    text->m_bytes.push_back(0);
    return Adopt(std::move(text), nullptr);
}

void CFirmwareFile::AdoptUncheckedText(std::span<const std::uint8_t> plain) {
    auto text = std::make_unique<CText>();
    text->m_bytes.assign(plain.begin(), plain.end());
    text->m_bytes.push_back(0);
    const std::uint32_t lineCount = CountLineEnds(text->m_bytes, text->Length());
    {
        std::lock_guard lock(m_textMutex);
        m_text = std::move(text);
    }
    m_lineCount.store(lineCount);
    m_uncoveredBytes = 0;
}

// The new text is checked in full before the old one is let go, and swapped in whole.
// A stored text is deciphered by the check itself, part by part as it reads them.
bool CFirmwareFile::Adopt(std::unique_ptr<CText> text, const CRoundKeys* fileTable) {
    const std::uint32_t length = text->Length();
    CHexTextSummary summary;
    CLoadError checkError;
    const bool checked =
        fileTable
            ? DecipherAndCheckHexText(*fileTable, text->m_bytes.data(), length, summary, checkError)
            : CheckHexText(text->m_bytes.data(), length, summary, checkError);
    if (!checked) {
        m_lastError.m_line = checkError.m_line;
        return Refuse(checkError.m_cause, std::move(checkError.m_message));
    }
    text->m_window = summary.m_window;
    {
        std::lock_guard lock(m_textMutex);
        m_text = std::move(text);
    }
    m_lineCount.store(summary.m_lineCount);
    m_recordCount = summary.m_recordCount;
    m_uncoveredBytes = summary.m_window.m_uncoveredBytes;
    return true;
}

ImageSummary CFirmwareFile::LoadedWindow() const {
    std::lock_guard lock(m_textMutex);
    return m_text ? m_text->m_window : ImageSummary{};
}

ImageSummary CFirmwareFile::Window() {
    const ImageSummary loaded = LoadedWindow();
    return loaded.m_length != 0 ? loaded : BuildImage();
}

std::uint16_t CFirmwareFile::ReadRecord(std::uint8_t* destination, std::uint16_t capacity) {
    std::lock_guard lock(m_textMutex);
    return ReadRecordLocked(destination, capacity);
}

std::uint16_t CFirmwareFile::ReadRecordLocked(std::uint8_t* destination, std::uint16_t capacity) {
    std::uint32_t next = 0;
    const std::optional<std::uint16_t> got =
        ConvertLineLocked(m_readerPosition.load(), destination, capacity, next);
    if (!got) {
        return 0;
    }
    m_readerPosition.store(next);
    m_recordsRead.fetch_add(1);
    return *got;
}

std::optional<std::uint16_t> CFirmwareFile::ConvertLineLocked(std::uint32_t position,
                                                              std::uint8_t* destination,
                                                              std::uint16_t capacity,
                                                              std::uint32_t& next) const {
    if (!m_text) {
        return std::nullopt;
    }
    const std::uint8_t* text = m_text->m_bytes.data();
    const std::uint32_t length = m_text->Length();
    const std::uint32_t p = position;
    if (p >= length) {
        return std::nullopt;
    }
    // The line: up to kLineWindow characters before a CR LF, never past the text.
    const std::uint8_t* window = text + p + std::min(kLineWindow, length - p);
    const auto i = std::uint32_t(FindLineEnd(text + p, window) - (text + p));
    if (text[p] != ':') {
        return std::nullopt;
    }
    next = p + i + 2;

    std::uint16_t k = 0;
    // Pair k sits at line positions 2k+1 and 2k+2; a lone last digit pairs with the
    // line end, as "%x" would read it.
    while (2u * k + 1 < i && k < capacity) {
        const std::uint8_t high = text[p + 2u * k + 1];
        const std::uint8_t low = 2u * k + 2 < i ? text[p + 2u * k + 2] : std::uint8_t('\r');
        destination[k] = ConvertPair(high, low);
        ++k;
    }
    return k;
}

std::optional<std::uint8_t> CFirmwareFile::NextRecordType() const {
    std::array<std::uint8_t, kMaxRecordBytes> record{};
    std::uint32_t next = 0;
    std::lock_guard lock(m_textMutex);
    const std::optional<std::uint16_t> got = ConvertLineLocked(
        m_readerPosition.load(), record.data(), std::uint16_t(record.size()), next);
    if (!got || *got < 4) {
        return std::nullopt;
    }
    return record[3];
}

ImageSummary CFirmwareFile::BuildImage() {
    if (!m_flashImage) {
        // Filled with the erased value below, so never zeroed first.
        m_flashImage.reset(static_cast<std::uint8_t*>(AllocateLargeBlock(kFlashImageSize)));
    }
    std::uint8_t* image = m_flashImage.get();
    std::fill_n(image, kFlashImageSize, kErasedByte);
    // One lock for the whole walk: a load cannot swap the text out half-way.
    std::lock_guard lock(m_textMutex);
    m_readerPosition.store(0);

    std::uint32_t lowest = 0xFFFFFFFFu;
    std::uint32_t highest = 0;
    CRecordWalk walk;
    // Room for the largest count a record can claim behind its 4 header bytes.
    std::array<std::uint8_t, 4 + 255 + 1> record{};
    for (;;) {
        const std::uint16_t got = ReadRecordLocked(record.data(), kRecordCapacity);
        if (got == 0) {
            break;
        }
        // Whatever a short record claims beyond its line reads as zeros, never as the
        // bytes of an earlier record.
        const std::size_t claimed = std::max<std::size_t>(6, 4u + record[0]);
        if (claimed > got) {
            std::fill(record.begin() + got, record.begin() + claimed, 0);
        }
        std::uint32_t address = 0;
        std::uint8_t count = 0;
        if (!walk.Apply(record.data(), address, count) || count == 0) {
            continue;
        }
        // Each byte goes where the device writes it: program flash through any address
        // form lands in the image, everything else nowhere. The load check refuses
        // records below boot flash that leave the image; this keeps the builder safe on
        // its own.
        const std::uint32_t first = ImageIndexOf(address);
        const std::uint32_t last = ImageIndexOf(address + count - 1u);
        if (first < kFlashImageSize && last < kFlashImageSize && last - first == count - 1u) {
            std::copy_n(record.begin() + 4, count, image + first);
            lowest = std::min(lowest, kFlashImageBase + first);
            highest = std::max(highest, kFlashImageBase + last + 1);
            continue;
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t index = ImageIndexOf(address + k);
            if (index < kFlashImageSize) {
                image[index] = record[4 + k];
                lowest = std::min(lowest, kFlashImageBase + index);
                highest = std::max(highest, kFlashImageBase + index + 1);
            }
        }
    }

    ImageSummary summary;
    if (lowest < highest) {
        summary.m_start = lowest - lowest % 4;
        const std::uint32_t end = std::min<std::uint32_t>((highest + 3) & ~3u, kFlashImageEnd);
        summary.m_length = end - summary.m_start;
        summary.m_crc = ComputeCrc16(image + (summary.m_start - kFlashImageBase), summary.m_length);
    }
    summary.m_uncoveredBytes = m_uncoveredBytes;
    return summary;
}

std::uint16_t CFirmwareFile::BuildImage(std::uint32_t& start, std::uint32_t& length,
                                        std::uint16_t& crc) {
    const ImageSummary summary = BuildImage();
    start = summary.m_start;
    length = summary.m_length;
    crc = summary.m_crc;
    return crc;
}

void CFirmwareFile::CImageDeleter::operator()(std::uint8_t* image) const noexcept {
    FreeLargeBlock(image, kFlashImageSize);
}

std::span<const std::uint8_t> CFirmwareFile::FlashImage() const {
    if (!m_flashImage) {
        return {};
    }
    return {m_flashImage.get(), kFlashImageSize};
}

} // namespace vantrel
