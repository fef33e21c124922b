// Runs `iconv -f UTF-8 -t CP932` on a temporary file and reads its output.
#include "cp932.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

// Loops because write may take fewer bytes than asked, resuming at the offset reached; an error or
// a zero-byte write gives false, and empty text gives true without writing.
static bool write_file(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) {
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

static std::string run_iconv(const std::string &path, int *status) {
  std::string command = "iconv -f UTF-8 -t CP932 '" + path + "'";
  // The single quotes keep the path one shell word; status becomes -1 if popen fails, else
  // pclose's status, nonzero when iconv rejects the text.
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return "";
  }
  std::string out;
  char chunk[256];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
    out.append(chunk, got);
  }
  *status = pclose(pipe);
  return out;
}

std::string to_cp932(const std::string &utf8) {
  // mkstemp rewrites the six X's in place, so the template must be a writable array.
  char path[] = "/tmp/duoscope-cp932-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create a temporary file";
    return "";
  }
  bool written = write_file(fd, utf8);
  close(fd);
  int status = 0;
  std::string converted = written ? run_iconv(path, &status) : "";
  // Removed on every path once created, whether or not the conversion worked.
  unlink(path);
  if (!written || status != 0) {
    ADD_FAILURE() << "iconv failed on \"" << utf8 << "\" (status " << status
                  << ")";
    return "";
  }
  return converted;
}

std::string hex_bytes(const std::string &bytes) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    // High nibble then low, each byte followed by a space: 0x8A gives "8a ".
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0xF];
    out += ' ';
  }
  return out;
}
