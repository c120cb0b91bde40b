// Result codes of the engine and its sessions (base 10000), and the codes of
// the resource manager and the grammar compiler (base 15000) that the
// manager's resource calls pass through. Codes of the other modules pass
// through unchanged too; the voice activity module's own 10001..10011
// (w_vad) overlap the engine's.
#pragma once

#include "util/oxa_errors.h"

namespace engine_err {

const int kFailed = oxa_err::kEngine + 1;                                   // 10001 a step failed
const int kNotStart = oxa_err::kEngine + oxa_err::kNotStart;                // 10004
const int kAlreadyStart = oxa_err::kEngine + oxa_err::kAlreadyStart;        // 10005
const int kNotSupported = oxa_err::kEngine + oxa_err::kNotSupported;        // 10006
const int kResMissing = oxa_err::kEngine + oxa_err::kResMissing;            // 10008
const int kResInvalid = oxa_err::kEngine + oxa_err::kResInvalid;            // 10009
const int kBufTooSmall = oxa_err::kEngine + oxa_err::kBufTooSmall;          // 10010
const int kInvCall = oxa_err::kEngine + oxa_err::kInvCall;                  // 10011 also no memory
const int kInvHandle = oxa_err::kEngine + oxa_err::kInvHandle;              // 10012
const int kInvPara = oxa_err::kEngine + oxa_err::kInvPara;                  // 10013
const int kInvParaVal = oxa_err::kEngine + oxa_err::kInvParaVal;            // 10014
const int kOutOfRange = oxa_err::kEngine + oxa_err::kOutOfRange;            // 10015
const int kDecoderMismatch = oxa_err::kEngine + oxa_err::kDecoderMismatch;  // 10017

}  // namespace engine_err

// What the resource calls of OxaInterface (wOxaResourceAdd, ...Delete,
// ...Update, ...Save, ...SetParameter, ...GetParameter) return from the
// resource manager and the grammar compiler. The log line names the
// resource, and for a grammar text the line.
namespace resource_err {

const int kNotSupported = oxa_err::kRes + 6;  // 15006 type cannot do this (update, save, replace)
const int kBadRes = oxa_err::kRes + 8;        // 15008 resource data invalid or too large
const int kNotExist = oxa_err::kRes + 9;      // 15009 file, resource or dependency not loaded
const int kBufTooSmall = oxa_err::kRes + 10;  // 15010 caller's buffer too small
// 15011: a delete or slot update of a resource a started session holds (or
// another resource depends on, or a call on it is under way). A grammar
// changes under listening sessions only by "ReplaceFromMemory"/"FromFile".
const int kInUse = oxa_err::kRes + 11;
const int kInvPara = oxa_err::kRes + 13;       // 15013 parameter name missing or unknown
const int kInvParaVal = oxa_err::kRes + 14;    // 15014 parameter value or argument invalid
const int kAlreadyExist = oxa_err::kRes + 17;  // 15017 key loaded already, or being added
// 15018, 15019: a save, or a change, met another call on the resource. The
// calls on one grammar wait their turn instead (a slot choice and the update
// that follows are one step for the thread that makes them), so these are
// not returned today; an application may still test for them.
const int kReadLock = oxa_err::kRes + 18;
const int kWriteLock = oxa_err::kRes + 19;

// The grammar compiler: adding or replacing a grammar, choosing a slot,
// updating it.
const int kGrammarSyntax = oxa_err::kRes + 108;    // 15108 grammar or update text invalid
const int kGrammarBuf = oxa_err::kRes + 110;       // 15110 caller's buffer too small
const int kGrammarParam = oxa_err::kRes + 113;     // 15113 parameter a grammar does not have
const int kNoSuchSlot = oxa_err::kRes + 114;       // 15114 "slot_name" names no slot of the grammar
const int kGrammarTooLarge = oxa_err::kRes + 209;  // 15209 grammar expands past the compile bound
const int kWordNotSpelt = oxa_err::kRes + 210;     // 15210 word without a pronunciation
const int kSlotFull = oxa_err::kRes + 211;         // 15211 a slot past its entry cap
const int kSlotNotUsable = oxa_err::kRes + 216;    // 15216 a slot line has no usable word
const int kUpdateFault = oxa_err::kRes + 308;      // 15308 slot update fault: a damaged lexicon,
                                                   // or an update text naming several slots
const int kNoSlotChosen = oxa_err::kRes + 316;     // 15316 update without a slot chosen

}  // namespace resource_err
