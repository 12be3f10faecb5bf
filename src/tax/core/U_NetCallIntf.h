#pragma once
// The network-call object as the global object hands it out. The servlet
// transport implements it; its requests are added here as they are built.

namespace tax {

class INetCall {
 public:
  virtual ~INetCall() = default;
  // Runs before every fetch through GetNetCall: the object brings its
  // settings up to date with the current options.
  virtual void BeforeUse() = 0;
};

}  // namespace tax
