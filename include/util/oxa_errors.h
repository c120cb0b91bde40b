// Result codes shared by every module: 0 is success, otherwise a module base
// plus a reason. Each module defines its own codes from these two parts.
#pragma once

namespace oxa_err {

// Module bases.
const int kEngine = 10000;
const int kFea = 11000;
const int kDec = 12000;
const int kMlp = 14000;
const int kRes = 15000;
const int kRescore = 16000;
const int kPostproc = 17000;
const int kCipher = 18000;
const int kFa = 19000;

// Common reasons, added to a base.
const int kNotInit = 2;
const int kNotStart = 4;
const int kAlreadyStart = 5;
const int kNotSupported = 6;
const int kResMissing = 8;
const int kResInvalid = 9;
const int kBufTooSmall = 10;
const int kInvCall = 11;
const int kInvHandle = 12;
const int kInvPara = 13;
const int kInvParaVal = 14;
const int kOutOfRange = 15;
const int kDecoderMismatch = 17;

// The first failing code of two steps (never their bitwise OR).
inline int first_error(int a, int b) { return a != 0 ? a : b; }

}  // namespace oxa_err
