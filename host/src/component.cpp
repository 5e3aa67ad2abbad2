/*
 * Converts identifiers between their text and binary forms, and answers interface queries on the
 * application hook by comparing such identifiers.
 */
#include "quorvale/host/component.hpp"

#include <cstdio>

namespace quorvale::host::com {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Guid::to_string() const {
  char buffer[40];
  // The text is 38 characters, so it fits the buffer with its terminator.
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2,
                data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return buffer;
}

std::optional<Guid> Guid::parse(std::string_view text) {
  // Braces are dropped only as a pair; with a single brace the length is 37 and the next check
  // refuses the text.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  // Hexadecimal digits of the 16 bytes, in the order they are written, with dashes after 4, 6, 8 and 10.
  std::uint8_t bytes[16];
  // 32 digits and 4 dashes make 36 characters, so pos + 1 never runs past the end.
  std::size_t pos = 0;
  for (int b = 0; b < 16; ++b) {
    if (b == 4 || b == 6 || b == 8 || b == 10) {
      if (text[pos++] != '-') return std::nullopt;
    }
    const int hi = hex_digit(text[pos]);
    const int lo = hex_digit(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[b] = static_cast<std::uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  Guid g{};
  // Shifting makes the result independent of the machine's byte order: "6F0D9B53" gives
  // 0x6F0D9B53.
  g.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

HResult ApplicationHook::QueryInterface(const Guid& iid, void** object) {
  if (!object) return hr::pointer;
  if (iid == IID_IUnknown) {
    *object = static_cast<IUnknown*>(this);
    return hr::ok;
  }
  // This hands out the application behind the hook, not the hook itself.
  if (iid == IID_IApplication) {
    *object = &application_;
    return hr::ok;
  }
  *object = nullptr;
  return hr::no_interface;
}

}  // namespace quorvale::host::com
