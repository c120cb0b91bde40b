// Payload byte substitution through the fixed tables of res/de_table.h.
#include "res/en_decrpter.h"

#include "res/de_table.h"

void En_decrpter::decrypt_data(unsigned char* data, unsigned long length) {
  if (data == nullptr) return;
  for (unsigned long i = 0; i < length; ++i) data[i] = de_table[data[i]];
}

void En_decrpter::encrypt_data(unsigned char* data, unsigned long length) {
  if (data == nullptr) return;
  for (unsigned long i = 0; i < length; ++i) data[i] = en_table[data[i]];
}
