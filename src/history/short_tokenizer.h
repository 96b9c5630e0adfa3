#pragma once

struct sqlite3;

// The tokenizer of the index for search words of one or two characters, which the trigram
// index cannot find. A document gives every character and every pair of neighbouring
// characters as a token, white space left out and case folded; a query is one token, its
// text folded. The index keeps no positions (detail=none), so each word is one lookup.
inline constexpr const char *kShortTokenizerName = "quillmere_pairs";

// Registers the tokenizer on the connection. False when SQLite has no FTS5.
bool RegisterShortTokenizer(sqlite3 *db);
