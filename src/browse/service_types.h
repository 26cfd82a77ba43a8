// Human-readable descriptions of DNS-SD service types ("_ipp._tcp." is
// "IPP (Internet Printing Protocol)"), and the trimmed form of a type that
// the instance enumerator is started with.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "browse/service_description_table.h"
#include "browse/service_listing_file.h"

namespace quorvel {

// The program-wide table: filled by LoadServiceDescriptions at start-up,
// freed by FreeServiceDescriptions at the end; only the window's thread uses
// it in between.
extern std::unique_ptr<ServiceDescriptionTable> ServiceDescriptions;

inline constexpr std::string_view kServiceListResource = "SVCSTRINGS";

// Builds the table from the SVCSTRINGS resource and the built-in lines, and
// writes it to "fullservices.txt" where WriteServiceListing puts it (or in
// `folder` alone). A file that cannot be written is skipped, its reason on the
// debug output; the table is usable.
void LoadServiceDescriptions();
void LoadServiceDescriptions(const std::string& folder);
void FreeServiceDescriptions();

// The resource's text in UTF-8: a byte-order mark (UTF-8, UTF-16 LE or BE)
// decides the encoding, else the bytes are code page 1252.
std::string DecodeServiceListText(std::span<const std::byte> bytes);

// Adds every line of `text` (ended by CR LF, a lone CR or a lone LF; the last
// needs no ending) to the table.
void AddServiceDescriptionLines(ServiceDescriptionTable& table, std::string_view text);

// The table's lines, sorted, each ended by CR LF, in code page 1252.
std::string ServiceDescriptionListing(const ServiceDescriptionTable& table);

// Removes every character of code 32 or less from both ends.
std::string TrimControlAndBlank(std::string_view text);

// Without surrounding blanks and without a trailing "." or ".local".
std::string TrimServiceType(std::string_view text);
// The trimmed text without one leading "_".
std::string StripLeadingUnderscore(std::string_view text);
// The lookup name: the first label without its "_" ('_ipp._tcp.' gives 'ipp').
std::string ServiceTypeKey(std::string_view text);
// The description of a service type, or the empty text.
std::string ServiceTypeDescription(std::string_view text);

}  // namespace quorvel
