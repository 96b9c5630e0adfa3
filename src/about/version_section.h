#pragma once

// The ELF section of the executable that carries its version block.
inline constexpr char VersionSectionName[] = ".quillmere.version";
