#pragma once

// Declares a read-only published value with its change signal and a setter that notifies only
// on change. The engine adapter writes them on the main thread; QML reads them.
#define VARRELIN_VALUE(Type, name, Setter, initial) \
  public:                                           \
    Type name() const {                             \
        return name##_;                             \
    }                                               \
    void Setter(const Type& v) {                    \
        if (name##_ == v) return;                   \
        name##_ = v;                                \
        emit name##Changed();                       \
    }                                               \
    Q_SIGNAL void name##Changed();                  \
                                                    \
  private:                                          \
    Type name##_ = initial;
