#pragma once

// The kind of a job: plain text recognition (and its translation) or block detection (and the
// translation of its block JSON, which ends with the overlay).
enum class TOcrType { All, Block };
