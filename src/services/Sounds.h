#pragma once

namespace varrelin {

enum class NamedSound { tink, glass };

// Short feedback sounds; silent where there is no sound device.
class Sounds {
  public:
    virtual ~Sounds() = default;
    virtual void play(NamedSound sound) = 0;
};

}  // namespace varrelin
