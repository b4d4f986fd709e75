// A text tween: the end text takes the start text's place character by character, from the left,
// so a label can type itself out. Characters are UTF-8 characters, never bytes of one.
#pragma once

#include "engine/tween/Tween.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nacre {

class TextTweener : public Tween {
    struct Key {};

public:
    using Getter = std::function<std::string()>;
    using Setter = std::function<void(std::string)>;

    TextTweener(Key, Getter getter, Setter setter, std::string endValue, float duration);
    // Not played until given to the tween manager (or a sequence).
    static std::shared_ptr<TextTweener> make(Getter getter, Setter setter, std::string endValue, float duration);

    const std::string& value() const { return m_value; }

protected:
    void apply(int loop, double time, double previous, bool backwards) override;

private:
    Getter m_getter;
    Setter m_setter;
    std::string m_start;
    std::string m_end;
    std::string m_value;
    std::vector<size_t> m_startChars; // where each character of the start begins, and its length
    std::vector<size_t> m_endChars;
    bool m_haveStart = false;
    size_t m_shown = size_t(-1); // characters of the end text shown last
};

} // namespace nacre
