// The update manifest: a small JSON object on the update server naming the
// newest addon version, its package and a change log.
#pragma once

#include <json/value.h>

#include <string>

// Fetches the manifest from the built-in address, checked against the
// built-in publisher key. A null document when it cannot be fetched, is no
// usable manifest, or is not trusted.
Json::Value FetchManifest();

// Fetches and parses the manifest at url. With a publisher key (the build
// setting's form, see manifest_signature.h) the manifest counts only when the
// signature at url + ".sig" verifies against its exact bytes and it names its
// package's SHA256; an empty key takes any manifest.
Json::Value FetchManifestFrom(const std::string& url, const std::string& publisherKey = {});

// The manifest in text. A null document when the text is empty, is no JSON,
// its root is not an object, or "Version", "FileName", "DownloadLink" or
// "ChangeLog" holds an array or an object. Comments and any text after the
// first complete value are accepted.
Json::Value ParseManifest(const std::string& text);

// A member of the manifest as text: "" when missing or null, a number as the
// JSON library writes it, "true" or "false". Never throws.
std::string ManifestText(const Json::Value& manifest, const char* key);
