/*
 * Defines the manifest address and key the fuzz targets compile with.
 */
#pragma once

inline constexpr char kManifestUrl[] = "http://127.0.0.1:1/rivuzezoraz/version.txt";
inline constexpr char kManifestPublicKey[] = "";
