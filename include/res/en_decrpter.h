// Byte substitution of scrambled resource payloads: decrypt_data restores a
// "COMMON" payload after decompression (and a neural model file header);
// encrypt_data is its inverse, for the resource writers. Time: O(length).
#pragma once

class En_decrpter {
 public:
  // Replaces each byte by its de_table entry, in place.
  static void decrypt_data(unsigned char* data, unsigned long length);
  // Replaces each byte by its en_table entry, in place.
  static void encrypt_data(unsigned char* data, unsigned long length);
};
