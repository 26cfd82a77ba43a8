# Turns one file into a C++ source that registers its bytes as a named resource.
#   cmake -DNAME=<resource name> -DINPUT=<file> -DOUTPUT=<source> -P embed_resource.cmake
# Portable across compilers, unlike .incbin or #embed.
foreach(var NAME INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_resource.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT NAME MATCHES "^[A-Za-z0-9_]+$")
  message(FATAL_ERROR "resource name '${NAME}' must be letters, digits and _")
endif()

get_filename_component(input_name "${INPUT}" NAME)
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
# Sixteen bytes a line keeps the source readable and the compiler's lines short.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
if(size EQUAL 0)
  # A zero-length array is not C++; one unused byte keeps the source valid.
  set(bytes "0x00")
endif()

file(WRITE "${OUTPUT}.tmp" "// Generated from ${input_name} by embed_resource.cmake; do not edit.
#include <cstddef>
#include <span>

#include \"platform/resource.h\"

namespace {

const unsigned char kBytes[] = {
${bytes}
};

const quorvel::platform::ResourceEntry kEntries[] = {
    {\"${NAME}\", std::as_bytes(std::span(kBytes, ${size}))},
};

[[maybe_unused]] const bool kRegistered = quorvel::platform::RegisterResources(kEntries);

}  // namespace
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
