// A one-line (or multi-line) text entry: selected by a press, it takes typed text and keys from
// the event system, filters them by its content type and length limit, shows the text (masked
// for passwords) in its text component, and reports changes and the end of an edit.
#pragma once

#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

#include <span>
#include <string>

namespace nacre {

class Text;

enum class ContentType { Standard, Autocorrected, IntegerNumber, DecimalNumber, Alphanumeric, Name, EmailAddress, Password, Pin };
enum class LineType { SingleLine, MultiLineSubmit, MultiLineNewline };
std::span<const char* const> enumNames(ContentType);
std::span<const char* const> enumNames(LineType);

class InputField : public Selectable, public TextInputHandler, public PointerClickHandler {
public:
    InputField()
    {
        onValueChanged.setOwner(this);
        onEndEdit.setOwner(this);
    }

    const std::string& text() const { return m_text; }
    // Cut to the character limit; sends value-changed when the text really changes.
    void setText(std::string text);
    void setTextWithoutNotify(std::string text);

    Handle<Text> textComponent;
    Handle<Graphic> placeholder;
    ContentType contentType = ContentType::Standard;
    LineType lineType = LineType::SingleLine;
    int characterLimit() const { return m_characterLimit; }
    void setCharacterLimit(int limit);
    bool readOnly = false;
    UiEvent<std::string> onValueChanged{"onValueChanged"};
    UiEvent<std::string> onEndEdit{"onEndEdit"};

    bool isFocused() const { return m_focused; }
    // In characters (code points) from the start.
    size_t caretPosition() const { return m_caret; }
    // Whether a character may go in at the caret, given the content type.
    bool accepts(char32_t c) const;
    // An input method's text not yet chosen, shown at the caret; empty when none.
    const std::string& composition() const { return m_composition; }

    void onEnable() override;
    void onDisable() override;
    void onSelect() override;
    void onDeselect() override;
    void onPointerClick(PointerEvent& e) override;
    void onTextInput(TextInputEvent& e) override;

private:
    void focus();
    void endEdit();
    void changeText(std::u32string text, bool notify);
    void show();

    std::string m_text;
    std::string m_original; // the text when the edit began; Escape goes back to it
    std::string m_composition;
    int m_characterLimit = 0;
    bool m_focused = false;
    size_t m_caret = 0;
};

} // namespace nacre
