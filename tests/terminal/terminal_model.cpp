/*
 * Plays terminal output onto a grid of cells, to give the text a user would see. feed sorts bytes
 * into printable characters for put, control characters for control and escape sequences for
 * sequence, holding unfinished ones in partial_ so that input may be split anywhere between calls.
 * What the model does not handle gathers in unknown_ instead of being dropped.
 */
#include "terminal_model.h"

#include <algorithm>

namespace terminal {

namespace {

// The length of the UTF-8 character that the byte starts, 1 for any byte
// that starts none.
std::size_t characterLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Asked again after each added byte. The size check keeps the '[' of a fresh "\x1b[" from counting
// as its own final byte, as it lies in the same range.
bool escapeDone(std::string_view s) {
  if (s.size() < 2) return false;
  if (s[1] == '[') return s.size() > 2 && s.back() >= 0x40 && s.back() <= 0x7E;
  if (s[1] == ']') return s.back() == '\a' || s.ends_with("\x1b\\");
  return true;
}

}  // namespace

// Both sizes must be at least 1, since put writes to a cell unchecked and the tab case computes
// columns_ - 1.
Model::Model(std::size_t rows, std::size_t columns)
    : rows_(rows), columns_(columns), cells_(rows, std::vector<std::string>(columns)) {}

void Model::feed(std::string_view bytes) {
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (!partial_.empty()) {
      partial_ += c;
      if (partial_[0] == '\x1b' ? escapeDone(partial_)
                                : partial_.size() == characterLength(partial_[0])) {
        if (partial_[0] != '\x1b')
          put(partial_);
        else if (!sequence(partial_))
          unknown_ += partial_;
        partial_.clear();
      }
    } else if (c == '\x1b' || characterLength(b) > 1) {
      partial_ = c;
    } else if (b < 0x20 || b == 0x7F) {
      control(c);
    } else {
      put(std::string(1, c));
    }
  }
}

// Filling the last column only marks a wrap, which the next character carries out. So in 80
// columns, 80 characters and a newline move down one line, not two. Every character takes one
// cell, whatever its width.
void Model::put(std::string cell) {
  if (pendingWrap_ && autowrap_) {
    column_ = 0;
    lineFeed();
  }
  pendingWrap_ = false;
  cells_[row_][column_] = std::move(cell);
  if (column_ + 1 < columns_)
    ++column_;
  else if (autowrap_)
    pendingWrap_ = true;
}

void Model::lineFeed() {
  pendingWrap_ = false;
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  // On the bottom row the cursor stays put and the top line is lost, leaving the number of rows
  // unchanged.
  cells_.erase(cells_.begin());
  cells_.emplace_back(columns_);
  ++scrolled_;
}

void Model::control(char c) {
  switch (c) {
    case '\r':
      column_ = 0;
      pendingWrap_ = false;
      break;
    case '\n':
      column_ = 0;
      lineFeed();
      break;
    case '\t':
      // Stops are 8 apart and end at the last column: column 3 goes to 8, and in 80 columns 75
      // goes to 79.
      column_ = std::min((column_ / 8 + 1) * 8, columns_ - 1);
      pendingWrap_ = false;
      break;
    default: unknown_ += c;
  }
}

bool Model::sequence(std::string_view s) {
  // The literal is split because "\x1b7" would be read as one longer hex escape.
  if (s ==
      "\x1b"
      "7") {
    saved_ = {row_, column_, pendingWrap_};
  } else if (s ==
             "\x1b"
             "8") {
    row_ = saved_.row;
    column_ = saved_.column;
    pendingWrap_ = saved_.pendingWrap;
  } else if (s == "\x1b[K" || s == "\x1b[0K") {
    std::fill(cells_[row_].begin() + static_cast<std::ptrdiff_t>(column_), cells_[row_].end(), "");
    pendingWrap_ = false;
  } else if (s == "\x1b[?7l" || s == "\x1b[?7h") {
    autowrap_ = s.back() == 'h';
  } else {
    return false;
  }
  return true;
}

std::string Model::screen() const {
  std::vector<std::string> lines;
  for (const auto& cells : cells_) {
    std::string line;
    for (const std::string& cell : cells) line += cell.empty() ? " " : cell;
    // For a blank line find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
    // erased. Trailing spaces that were printed go too.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string shown;
  for (std::size_t i = 0; i < lines.size(); ++i) shown += (i ? "\n" : "") + lines[i];
  return shown;
}

std::string screenOf(std::string_view bytes, std::size_t rows, std::size_t columns) {
  Model model(rows, columns);
  model.feed(bytes);
  // Unhandled bytes follow the screen text, so a comparison with the expected screen shows them.
  return model.screen() + model.unknown();
}

}  // namespace terminal
