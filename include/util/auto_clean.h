// Scope guard with which start-up and the constructors of the engine manager
// and the session undo partial work. Each step that must be undone arms a
// heap-allocated holder right after it runs; on success the user releases all
// holders. The guard's destructor deletes the holders first-armed first, and
// each holder that was not released runs its clean-up. Not shared between threads.
//
//   sp::AutoClean guard;
//   guard.add(new sp::AutoClean::Destroy0<int (*)()>(&wOxaFeaUninitialize_));
//   ...
//   guard.release();
#pragma once

#include <vector>

namespace sp {

class AutoClean {
 public:
  // A clean-up holder; deleting it runs the clean-up unless it was released.
  class Destroy_I {
   public:
    virtual void release() = 0;
    virtual ~Destroy_I() {}
  };

  // Destroys the object whose pointer the caller keeps in `*obj`: calls the
  // function with it (result ignored), then sets `*obj` to null. When F is a
  // function type, `fn` is the function; when F is a function-pointer type,
  // `fn` is the address of the variable holding it, read at clean-up time.
  template <class T, class F>
  class Destroy : public Destroy_I {
   public:
    Destroy(T** obj, F* fn) : released_(0), obj_(obj), fn_(fn) {}
    void release() override { released_ = 1; }
    ~Destroy() override {
      if (released_) return;
      (*fn_)(*obj_);
      *obj_ = nullptr;
    }

   private:
    Destroy(const Destroy&) = delete;
    Destroy& operator=(const Destroy&) = delete;
    unsigned char released_;
    T** obj_;
    F* fn_;
  };

  // Calls a function without arguments (result ignored); `fn` is read as for Destroy.
  template <class F>
  class Destroy0 : public Destroy_I {
   public:
    explicit Destroy0(F* fn) : fn_(fn), released_(0) {}
    void release() override { released_ = 1; }
    ~Destroy0() override {
      if (released_) return;
      (*fn_)();
    }

   private:
    Destroy0(const Destroy0&) = delete;
    Destroy0& operator=(const Destroy0&) = delete;
    F* fn_;
    unsigned char released_;
  };

  AutoClean() {}
  // Deletes the holders first-armed first; unreleased ones run their clean-up.
  ~AutoClean();
  // Takes ownership of `holder` and appends it. Should the append itself fail,
  // the holder is deleted at once (running its clean-up) and the failure passed on.
  void add(Destroy_I* holder);
  // Releases every holder, first-armed first; the holders stay in the guard.
  void release();

 private:
  AutoClean(const AutoClean&) = delete;
  AutoClean& operator=(const AutoClean&) = delete;
  std::vector<Destroy_I*> holders_;
};

}  // namespace sp
