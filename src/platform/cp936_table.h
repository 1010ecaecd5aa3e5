// Windows' own code page 936, as MultiByteToWideChar with MB_ERR_INVALID_CHARS
// takes it: bytes below 0x80 are ASCII, a byte from 0x80 up is a character
// alone or the lead of a pair. cp936_table.cpp is generated (tools/cp936-table);
// 0 marks "no character", which no byte from 0x80 up and no pair decodes to.
#pragma once

namespace platform::cp936 {

inline constexpr unsigned kFirstLead = 0x81;
inline constexpr unsigned kLastLead = 0xFE;
inline constexpr unsigned kFirstTrail = 0x40;
inline constexpr unsigned kLastTrail = 0xFE;
inline constexpr unsigned kLeads = kLastLead - kFirstLead + 1;
inline constexpr unsigned kTrails = kLastTrail - kFirstTrail + 1;

// Bytes 0x80 to 0xFF alone.
extern const char16_t kHighBytes[0x80 + 1];

// The pair (lead, trail), one row per lead byte; none decodes outside these ranges.
extern const char16_t kPairs[kLeads][kTrails + 1];

}  // namespace platform::cp936
