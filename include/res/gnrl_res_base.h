// gnrlResBase: the base of inner objects that take per-resource parameters,
// in-place updates and saves (the compiled grammar network of "FSA" and
// "FSABIN" resources). The manager forwards those calls to it.
#pragma once

class gnrlResBase {
 public:
  virtual int set_ResParam(const char* name, const char* value) = 0;
  virtual int get_ResParam(const char* name, char* buffer, int length) = 0;
  virtual int updateRes(const void* data, int length) = 0;
  virtual int saveRes(char* buffer, int length, int& written) = 0;
  // The object a consumer works on; the base has none.
  virtual void* getInnerRes() const { return nullptr; }
  // Language type of the resource; 6 marks a dialect grammar; -1 here.
  virtual int getResLanguageType() { return -1; }
  virtual ~gnrlResBase() {}
};
