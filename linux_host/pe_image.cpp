// PE32 mapping: header parsing, sections, base relocations, imports,
// exports and page protections.
#include "pe_image.h"

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "checks.h"

static const uint16_t MACHINE_I386 = 0x014C;
static const uint16_t OPTIONAL_MAGIC_PE32 = 0x010B;
static const uint32_t DIRECTORY_EXPORT = 0;
static const uint32_t DIRECTORY_IMPORT = 1;
static const uint32_t DIRECTORY_RELOCATION = 5;
static const uint32_t RELOCATION_ABSOLUTE = 0;
static const uint32_t RELOCATION_HIGHLOW = 3;
// An import entry with the top bit set names its function by ordinal; bind_library refuses those.
static const uint32_t IMPORT_BY_ORDINAL = 0x80000000u;
static const uint32_t SECTION_EXECUTE = 0x20000000u;
static const uint32_t SECTION_READ = 0x40000000u;
static const uint32_t SECTION_WRITE = 0x80000000u;
// Protections are set in whole pages of this size.
static const uint32_t PAGE = 0x1000;

// The file's bytes with bounded reads.
struct FileBytes {
  std::vector<unsigned char> bytes;
  bool has(uint32_t offset, uint32_t length) const {
    // The offset is tested first and the length against what remains, so offset + length can never
    // wrap: has(0xFFFFFFF0, 0x20) is false.
    return offset <= bytes.size() && length <= bytes.size() - offset;
  }
  uint32_t u32(uint32_t offset) const {
    uint32_t value = 0;
    // No bounds check here; callers must test has for these bytes first.
    memcpy(&value, &bytes[offset], 4);
    return value;
  }
  uint16_t u16(uint32_t offset) const {
    uint16_t value = 0;
    memcpy(&value, &bytes[offset], 2);
    return value;
  }
};

// Where the section table and data directories lie in the file, how many of each there are, and
// the image and header sizes from the optional header.
struct Headers {
  uint32_t section_table;
  uint32_t section_count;
  uint32_t image_size;
  uint32_t headers_size;
  uint32_t directories;
  uint32_t directory_count;
};

// An empty file still reads as success with no bytes, and parse_headers then refuses it. A read
// error part way through ends the loop like the end of the file.
static bool read_file(const char *path, FileBytes *file) {
  FILE *stream = fopen(path, "rb");
  if (stream == nullptr) {
    return false;
  }
  unsigned char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, stream)) > 0) {
    file->bytes.insert(file->bytes.end(), chunk, chunk + got);
  }
  fclose(stream);
  return true;
}

static bool parse_headers(const FileBytes &file, PeImage *image, Headers *h,
                          std::string *error) {
  // The DOS header must hold 64 bytes and start with the MZ signature. Its word at 0x3C gives the
  // PE header's offset.
  if (!file.has(0, 0x40) || file.u16(0) != 0x5A4D) {
    *error = "no MZ header";
    return false;
  }
  uint32_t pe = file.u32(0x3C);
  // The 24 bytes of signature and file header and the 96 bytes of the optional header before its
  // directories must be present before any of their fields are read.
  if (!file.has(pe, 24 + 96) || file.u32(pe) != 0x00004550) {
    *error = "no PE signature";
    return false;
  }
  uint32_t optional = pe + 24;
  // Only an i386 machine with the PE32 optional-header magic is accepted.
  if (file.u16(pe + 4) != MACHINE_I386 ||
      file.u16(optional) != OPTIONAL_MAGIC_PE32) {
    *error = "not a 32-bit x86 PE image";
    return false;
  }
  h->section_count = file.u16(pe + 6);
  // The section table follows the optional header, at the size the file header gives at pe + 20.
  h->section_table = optional + file.u16(pe + 20);
  image->entry_rva = file.u32(optional + 16);
  image->preferred_base = file.u32(optional + 28);
  h->image_size = file.u32(optional + 56);
  h->headers_size = file.u32(optional + 60);
  h->directory_count = file.u32(optional + 92);
  h->directories = optional + 96;
  // The counts come from the file, so the directory and section arrays are bounds-checked here
  // before directory and copy_sections read them. headers_size must fit in the image and in the
  // file, since copy_sections copies that many bytes.
  if (!file.has(h->directories, 8 * h->directory_count) ||
      !file.has(h->section_table, 40 * h->section_count) ||
      h->headers_size > h->image_size || !file.has(0, h->headers_size)) {
    *error = "headers out of bounds";
    return false;
  }
  return true;
}

static void directory(const FileBytes &file, const Headers &h, uint32_t index,
                      uint32_t *rva, uint32_t *size) {
  *rva = 0;
  *size = 0;
  // A directory past the file's count reads as rva 0 and size 0, that is, absent.
  if (index < h.directory_count) {
    *rva = file.u32(h.directories + 8 * index);
    *size = file.u32(h.directories + 8 * index + 4);
  }
}

bool rva_in_image(const PeImage &image, uint32_t rva, uint32_t length) {
  // The same wrap-free test as FileBytes::has, in image offsets.
  return rva <= image.size && length <= image.size - rva;
}

static uint32_t image_u32(const PeImage &image, uint32_t rva) {
  uint32_t value = 0;
  // No bounds check here; every caller tests rva_in_image first.
  memcpy(&value, image.base + rva, 4);
  return value;
}

// A NUL-terminated text at rva, or null when it runs past the image.
static const char *image_text(const PeImage &image, uint32_t rva) {
  if (!rva_in_image(image, rva, 1)) {
    return nullptr;
  }
  // The search for the NUL ends at the image's end, so a text without one is refused rather than
  // read past the mapping.
  const void *end = memchr(image.base + rva, 0, image.size - rva);
  return end == nullptr ? nullptr
                        : reinterpret_cast<const char *>(image.base + rva);
}

static bool copy_sections(const FileBytes &file, const Headers &h,
                          PeImage *image, std::string *error) {
  // Bytes of the image that no header or section fills stay zero, because the mapping is anonymous
  // memory.
  memcpy(image->base, file.bytes.data(), h.headers_size);
  for (uint32_t i = 0; i < h.section_count; i++) {
    uint32_t entry = h.section_table + 40 * i;
    // Taken from the section header: virtual address at 12, virtual size at 8, characteristics at
    // 36.
    PeSection section = {file.u32(entry + 12), file.u32(entry + 8),
                         file.u32(entry + 36)};
    uint32_t raw_size = file.u32(entry + 16);
    uint32_t raw_offset = file.u32(entry + 20);
    // Only the smaller of the raw size and the virtual size is copied. With fewer raw bytes, the
    // rest of the section stays zero.
    uint32_t copied = raw_size < section.size ? raw_size : section.size;
    // The whole virtual extent must lie in the image, and the bytes copied must lie in the file.
    if (!rva_in_image(*image, section.rva, section.size) ||
        !file.has(raw_offset, copied)) {
      *error = format("section %u out of bounds", i);
      return false;
    }
    memcpy(image->base + section.rva, &file.bytes[raw_offset], copied);
    image->sections.push_back(section);
  }
  return true;
}

static bool relocate_block(PeImage *image, uint32_t block, uint32_t delta,
                           std::string *error) {
  // A block holds the page's rva and its own size, including this 8-byte head. Each 16-bit entry
  // after it has the type in its top 4 bits and the offset within the page in its low 12.
  uint32_t page = image_u32(*image, block);
  uint32_t block_size = image_u32(*image, block + 4);
  for (uint32_t entry = 8; entry + 2 <= block_size; entry += 2) {
    uint16_t value = 0;
    memcpy(&value, image->base + block + entry, 2);
    uint32_t type = value >> 12;
    // Page 0x1000 with entry 0x3024 gives type 3 at rva 0x1024.
    uint32_t target = page + (value & 0xFFF);
    // Absolute entries only pad a block and change nothing.
    if (type == RELOCATION_ABSOLUTE) {
      continue;
    }
    if (type != RELOCATION_HIGHLOW || !rva_in_image(*image, target, 4)) {
      *error =
          format("relocation of type %u at +0x%x not supported", type, target);
      return false;
    }
    // The 32-bit delta is added with wraparound, so a base below the preferred one works too.
    // Preferred 0x10000000 mapped at 0x08000000 gives delta 0xF8000000, and 0x10001234 becomes
    // 0x08001234.
    uint32_t patched = image_u32(*image, target) + delta;
    memcpy(image->base + target, &patched, 4);
    image->relocations_applied++;
  }
  return true;
}

static bool apply_relocations(const FileBytes &file, const Headers &h,
                              PeImage *image, std::string *error) {
  uint32_t rva = 0;
  uint32_t size = 0;
  directory(file, h, DIRECTORY_RELOCATION, &rva, &size);
  // Without a relocation directory both values are 0; the test passes, the loop does nothing, and
  // relocations_applied stays 0, which main's load check reports.
  if (!rva_in_image(*image, rva, size)) {
    *error = "relocation directory out of bounds";
    return false;
  }
  uint32_t delta =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image->base)) -
      image->preferred_base;
  for (uint32_t block = rva; block + 8 <= rva + size;) {
    uint32_t block_size = image_u32(*image, block + 4);
    // A block must hold at least its 8-byte head and end within the directory. A smaller size
    // would not move the walk forward.
    if (block_size < 8 || block_size > rva + size - block) {
      *error = "malformed relocation block";
      return false;
    }
    if (!relocate_block(image, block, delta, error)) {
      return false;
    }
    block += block_size;
  }
  return true;
}

static bool bind_library(PeImage *image, uint32_t descriptor,
                         ImportResolver resolve, std::string *error) {
  // Descriptor words: 0 holds the lookup table, 12 the library name, 16 the slots that receive the
  // bound addresses.
  const char *dll = image_text(*image, image_u32(*image, descriptor + 12));
  uint32_t names = image_u32(*image, descriptor);
  uint32_t slots = image_u32(*image, descriptor + 16);
  if (dll == nullptr) {
    *error = "import library name out of bounds";
    return false;
  }
  for (uint32_t i = 0;; i++) {
    // With no lookup table, the names are read from the slots themselves, which hold the same
    // entries until they are bound.
    uint32_t lookup = (names != 0 ? names : slots) + 4 * i;
    if (!rva_in_image(*image, lookup, 4) ||
        !rva_in_image(*image, slots + 4 * i, 4)) {
      *error = format("import table of %s out of bounds", dll);
      return false;
    }
    uint32_t hint_name = image_u32(*image, lookup);
    // A zero entry ends this library's list.
    if (hint_name == 0) {
      return true;
    }
    const char *function = (hint_name & IMPORT_BY_ORDINAL) != 0
                               ? nullptr
                               : image_text(*image, hint_name + 2);
    void *address = function == nullptr ? nullptr : resolve(dll, function);
    // An import by ordinal or a name resolve does not know fails the whole mapping.
    if (address == nullptr) {
      *error = format("unknown import %s!%s", dll,
                      function == nullptr ? "(by ordinal)" : function);
      return false;
    }
    uint32_t value =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    // The slot receives the resolved address as a 32-bit word.
    memcpy(image->base + slots + 4 * i, &value, 4);
  }
}

static bool bind_imports(const FileBytes &file, const Headers &h,
                         PeImage *image, ImportResolver resolve,
                         std::string *error) {
  uint32_t rva = 0;
  uint32_t size = 0;
  directory(file, h, DIRECTORY_IMPORT, &rva, &size);
  for (uint32_t descriptor = rva;; descriptor += 20) {
    if (!rva_in_image(*image, descriptor, 20)) {
      *error = "import directory out of bounds";
      return false;
    }
    // A descriptor whose name word is zero ends the list of libraries.
    if (image_u32(*image, descriptor + 12) == 0) {
      return true;
    }
    if (!bind_library(image, descriptor, resolve, error)) {
      return false;
    }
  }
}

bool map_image(const char *path, ImportResolver resolve, PeImage *image,
               std::string *error) {
  FileBytes file;
  Headers h = {};
  if (!read_file(path, &file)) {
    *error = format("cannot read %s", path);
    return false;
  }
  if (!parse_headers(file, image, &h, error)) {
    return false;
  }
  // The whole image starts read-write so it can be copied, relocated and bound. protect_image
  // narrows the pages afterwards.
  void *base = mmap(nullptr, h.image_size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) {
    *error = "cannot reserve the image";
    return false;
  }
  image->base = static_cast<unsigned char *>(base);
  image->size = h.image_size;
  uint32_t rva = 0;
  // Only the export directory's place is kept here; find_export reads the directory later from the
  // mapped image.
  directory(file, h, DIRECTORY_EXPORT, &rva, &image->export_size);
  image->export_rva = rva;
  // The order is needed: relocations patch the copied section bytes, and binding comes after them,
  // so the bound slot addresses are not shifted by the delta.
  return copy_sections(file, h, image, error) &&
         apply_relocations(file, h, image, error) &&
         bind_imports(file, h, image, resolve, error);
}

// The section's read, write and execute flags map one to one onto mmap protections; none of them
// gives PROT_NONE.
static int protection(uint32_t characteristics) {
  int prot = PROT_NONE;
  if ((characteristics & SECTION_READ) != 0) {
    prot |= PROT_READ;
  }
  if ((characteristics & SECTION_WRITE) != 0) {
    prot |= PROT_WRITE;
  }
  if ((characteristics & SECTION_EXECUTE) != 0) {
    prot |= PROT_EXEC;
  }
  return prot;
}

bool protect_image(const PeImage &image, std::string *error) {
  // The first page, where the headers were copied, becomes read-only.
  if (mprotect(image.base, PAGE, PROT_READ) != 0) {
    *error = "cannot protect the headers";
    return false;
  }
  for (const PeSection &section : image.sections) {
    uint32_t start = section.rva & ~(PAGE - 1);
    // A section at rva 0x1200 of size 0x300 covers 0x1000 up to 0x2000. A section reaching into
    // the first page is refused, so the header page stays read-only.
    uint32_t end = (section.rva + section.size + PAGE - 1) & ~(PAGE - 1);
    if (start < PAGE || end > image.size ||
        mprotect(image.base + start, end - start,
                 protection(section.characteristics)) != 0) {
      *error = format("cannot protect the section at +0x%x", section.rva);
      return false;
    }
  }
  return true;
}

void *find_export(const PeImage &image, const char *name) {
  uint32_t dir = image.export_rva;
  // The export directory needs 40 bytes: the name count at 24, the function table at 28, the name
  // table at 32 and the ordinal table at 36.
  if (dir == 0 || !rva_in_image(image, dir, 40)) {
    return nullptr;
  }
  uint32_t count = image_u32(image, dir + 24);
  uint32_t functions = image_u32(image, dir + 28);
  uint32_t names = image_u32(image, dir + 32);
  uint32_t ordinals = image_u32(image, dir + 36);
  // The walk stops at the first name or ordinal entry that would fall outside the image, as if the
  // list ended there.
  for (uint32_t i = 0; i < count && rva_in_image(image, names + 4 * i, 4) &&
                       rva_in_image(image, ordinals + 2 * i, 2);
       i++) {
    const char *text = image_text(image, image_u32(image, names + 4 * i));
    if (text == nullptr || strcmp(text, name) != 0) {
      continue;
    }
    uint16_t ordinal = 0;
    memcpy(&ordinal, image.base + ordinals + 2 * i, 2);
    // The ordinal indexes the function table directly; the directory's ordinal base is not
    // applied.
    if (!rva_in_image(image, functions + 4 * ordinal, 4)) {
      return nullptr;
    }
    uint32_t rva = image_u32(image, functions + 4 * ordinal);
    // The function's rva must lie inside the image; otherwise the result is null.
    return rva_in_image(image, rva, 1) ? image.base + rva : nullptr;
  }
  // Null when no name matches.
  return nullptr;
}
