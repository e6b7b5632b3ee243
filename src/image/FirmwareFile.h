#pragma once
// The loaded firmware: the deciphered Intel HEX text, the record reader that streams
// it to the device, and the flash image that verification checksums.

#include "cipher/Cipher.h"
#include "image/FlashLayout.h"
#include "image/LoadError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// Files larger than this cannot be firmware for a 1 MiB flash and are refused before
// they are read into memory.
constexpr std::uint64_t kMaxFirmwareFileBytes = 64u * 1024 * 1024;

// Reads a firmware file whole, refusing what cannot be firmware before looking at its
// content: anything but a regular file (a FIFO or a device is refused at once, never
// waited for or read), more than kMaxFirmwareFileBytes (TooLarge), nothing (Empty).
// Every other failure is Unreadable. `error` gets the cause, the path and a message.
bool ReadFirmwareFile(const std::string& path, std::vector<std::uint8_t>& bytes, CLoadError& error);

class CFirmwareFile {
public:
    CFirmwareFile();
    ~CFirmwareFile();
    CFirmwareFile(const CFirmwareFile&) = delete;
    CFirmwareFile& operator=(const CFirmwareFile&) = delete;

    // The file table the text is deciphered with; set before the first load.
    void SetFileKeys(const CRoundKeys& fileTable) { m_fileTable = fileTable; }

    // Reads, deciphers, counts and checks a file. A failure returns false and leaves no
    // firmware loaded (length 0); LastError() says why. Window thread only.
    bool LoadHexFile(const std::string& path);
    // Deciphers, counts and checks a file's enciphered bytes as a load of a file of that
    // name does after reading it. Fails as such a load does, leaving nothing loaded.
    bool LoadBytes(std::span<const std::uint8_t> enciphered, const std::string& name);
    // Takes `loaded`'s text, shared read-only, instead of reading and checking the file
    // again: several devices upgraded with one file get the very text that was checked
    // once. `loaded` must hold a loaded file.
    void AdoptTextOf(const CFirmwareFile& loaded);
    // Drops the text as a failed load does, with `error` as the reason.
    void Reject(const CLoadError& error);
    // Checks and adopts an already deciphered text, as a load does after reading and
    // deciphering; `label` stands in for the path in errors.
    bool LoadPlainText(std::span<const std::uint8_t> text, const std::string& label);
    const CLoadError& LastError() const { return m_lastError; }
    // Adopts a text without the load check, so tests can show how the reader and the
    // builder treat lines a checked load never lets through.
    void AdoptUncheckedText(std::span<const std::uint8_t> plain);

    const std::string& Path() const { return m_path; }
    std::uint32_t Length() const;
    std::uint32_t LineCount() const { return m_lineCount.load(); }
    std::uint32_t RecordCount() const { return m_recordCount; }
    // What BuildImage reports as ImageSummary::m_uncoveredBytes; 0 for an unchecked text.
    std::uint32_t UncoveredBytes() const { return m_uncoveredBytes; }
    // The deciphered text. Window thread only: loads happen there.
    std::span<const std::uint8_t> Text() const;

    std::uint32_t RecordsRead() const { return m_recordsRead.load(); }
    void SetRecordsRead(std::uint32_t value) { m_recordsRead.store(value); }
    std::uint32_t ReaderPosition() const { return m_readerPosition.load(); }
    void SetReaderPosition(std::uint32_t value) { m_readerPosition.store(value); }

    // Reads the line at ReaderPosition into `destination` as record bytes (count,
    // address, type, data, checksum). Returns the number of bytes written, never more
    // than `capacity`; 0 at the end of the text or at a line that does not start with
    // ':' (which is then not passed). Safe on the worker thread while the window
    // thread loads: the text is swapped whole under a lock.
    std::uint16_t ReadRecord(std::uint8_t* destination, std::uint16_t capacity);
    // The type byte of the record that the next ReadRecord would return; nullopt when
    // there is none or the line is too short to have a type. Moves nothing.
    std::optional<std::uint8_t> NextRecordType() const;

    // Rebuilds FlashImage from the whole text and returns the window and its CRC. A data
    // record that reaches program flash through another address form (KSEG1 0xBD......)
    // lands at its place in the image, as the device writes it there. With no data
    // record the window is start 0, length 0, CRC 0. Moves ReaderPosition.
    ImageSummary BuildImage();
    std::uint16_t BuildImage(std::uint32_t& start, std::uint32_t& length, std::uint16_t& crc);
    // The window and its CRC as the load's check found them, without another walk: what
    // BuildImage gives for a loaded text. All zero with no text or an unchecked one.
    ImageSummary LoadedWindow() const;
    // The window and its CRC: the load's, or for a text adopted unchecked a build. A
    // 1 MiB build at each verify was most of a busy station's turn, and 32 of them at once
    // held its boards back.
    ImageSummary Window();
    // The 1 MiB picture of program flash from the last build.
    std::span<const std::uint8_t> FlashImage() const;

private:
    struct CText;

    bool Refuse(ELoadError cause, std::string message);
    bool Adopt(std::unique_ptr<CText> text, const CRoundKeys* fileTable);
    std::uint16_t ReadRecordLocked(std::uint8_t* destination, std::uint16_t capacity);
    // Converts the line at `position` without moving the reader. Returns the number of
    // bytes written and sets `next` to the position after the line's CR LF; nullopt
    // when there is no line there that the reader accepts.
    std::optional<std::uint16_t> ConvertLineLocked(std::uint32_t position,
                                                   std::uint8_t* destination,
                                                   std::uint16_t capacity,
                                                   std::uint32_t& next) const;

    CRoundKeys m_fileTable{};
    std::string m_path;
    mutable std::mutex m_textMutex;      // guards m_text against the worker's ReadRecord
    std::shared_ptr<const CText> m_text; // never changed in place: shared between files
    std::atomic<std::uint32_t> m_lineCount{0};
    std::uint32_t m_recordCount = 0;
    std::uint32_t m_uncoveredBytes = 0;
    std::atomic<std::uint32_t> m_recordsRead{0};
    std::atomic<std::uint32_t> m_readerPosition{0};
    struct CImageDeleter {
        void operator()(std::uint8_t* image) const noexcept;
    };
    std::unique_ptr<std::uint8_t, CImageDeleter> m_flashImage;
    CLoadError m_lastError;
};

} // namespace vantrel
