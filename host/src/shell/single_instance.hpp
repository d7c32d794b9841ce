// One app at a time per desktop session: the first start owns the application id on the session bus; a later
// start asks that instance to show its window and ends with status 0, so two instances never share one data
// folder. Without a session bus (or when the bus cannot be reached) every start runs on its own, as before.
// A start driven by WebDriver (automation) never hands over: it always runs its own window.
#pragma once

#include <memory>
#include <string>

#include "shell/gobject.hpp"

typedef struct _GApplication GApplication;

namespace kestrova::shell {

class Shell;

class SingleInstance {
 public:
  enum class Outcome { primary, handed_over, alone };

  // Registers `app_id` on the session bus. When another instance holds it, asks that one to come forward.
  explicit SingleInstance(const std::string& app_id, bool automation);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Outcome outcome() const { return outcome_; }
  // From now on a later start shows every window of `shell` (hidden ones included) and raises it.
  void serve(Shell& shell);

 private:
  Outcome outcome_ = Outcome::alone;
  Ref<GApplication> app_;
  Shell* shell_ = nullptr;
};

}  // namespace kestrova::shell
