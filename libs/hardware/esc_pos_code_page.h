#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pos {

// A character table of ESC/POS printers, selected with ESC t n.
struct EscPosCodePage {
    std::string_view name;                       // "CP437"
    std::uint8_t escPosTable;                    // the n of ESC t n
    const std::array<char16_t, 128>* upperHalf;  // the characters of bytes 80h to FFh, 0 where none
};

// The table a code page setting names ("CP437", "cp850", "PC858", "1252", "WPC1252", "Windows-1252"): CP437,
// CP850, CP852, CP858, CP866 or CP1252; null for any other name.
const EscPosCodePage* escPosCodePageFor(std::string_view setting);

// The text in the bytes of the table. A character the table lacks takes a close ASCII form ("—" as "-", "•" as
// "*", "₵" as "GHS", "ɛ" as "e", "é" as "e"), else "?". Control characters other than LF, CR and TAB become "?",
// so that no product name or note can smuggle a printer command (a drawer kick, a cut) into the job. Without a
// table only ASCII is written.
std::string encodeForEscPos(std::string_view utf8, const EscPosCodePage* page);

}  // namespace pos
