/*
 * Edits text that is stored as UTF-8 while the caret counts code points, so edits decode it,
 * change it and encode it again. focus starts an edit and keeps the text for Escape; onTextInput
 * applies keys, typed text and input-method composition; endEdit closes the edit on Return,
 * Escape, deselection or disabling. Typed characters pass accepts one at a time, while setText is
 * held only to the length limit. show copies the result, with any composition, to the text
 * component and switches the placeholder.
 */
#include "engine/ui/InputField.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Font.h"
#include "engine/ui/RectNode.h"
#include "engine/ui/Text.h"

#include <algorithm>

namespace nacre {

std::span<const char* const> enumNames(ContentType)
{
    static constexpr const char* names[] = {"Standard", "Autocorrected", "IntegerNumber", "DecimalNumber", "Alphanumeric",
                                            "Name",     "EmailAddress",  "Password",      "Pin"};
    return names;
}

std::span<const char* const> enumNames(LineType)
{
    static constexpr const char* names[] = {"SingleLine", "MultiLineSubmit", "MultiLineNewline"};
    return names;
}

namespace {
bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
} // namespace

bool InputField::accepts(char32_t c) const
{
    std::u32string cur = decodeUtf8(m_text);
    // Newline is settled by the line type before the control-character test below, which would
    // reject it.
    if (c == U'\n')
        return lineType == LineType::MultiLineNewline;
    if (c < 0x20 || c == 0x7F)
        return false;
    // A minus is taken only with the caret at the front and no minus there yet, so -5 can be typed
    // but 5- cannot.
    bool atStart = m_caret == 0;
    bool hasMinus = !cur.empty() && cur[0] == U'-';
    switch (contentType) {
    case ContentType::Standard:
    case ContentType::Autocorrected:
    case ContentType::Password: return true;
    case ContentType::IntegerNumber: return isDigit(c) || (c == U'-' && atStart && !hasMinus);
    case ContentType::Pin: return isDigit(c);
    case ContentType::DecimalNumber:
        return isDigit(c) || (c == U'-' && atStart && !hasMinus) ||
               (c == U'.' && cur.find(U'.') == std::u32string::npos);
    case ContentType::Alphanumeric: return isDigit(c) || isAsciiLetter(c);
    case ContentType::Name: return isAsciiLetter(c) || c == U' ' || c == U'\'' || c == U'-' || c > 0x7F;
    case ContentType::EmailAddress:
        if (c == U'@')
            return cur.find(U'@') == std::u32string::npos;
        return isDigit(c) || isAsciiLetter(c) || std::u32string_view(U"!#$%&'*+-/=?^_`{|}~.").find(c) != std::u32string_view::npos;
    }
    return true;
}

void InputField::setCharacterLimit(int limit)
{
    m_characterLimit = std::max(0, limit);
    // Going through setText clips the current text to the new limit and reports a change only if
    // something was cut; a limit of 0 means none.
    setText(m_text);
}

void InputField::changeText(std::u32string s, bool notify)
{
    if (m_characterLimit > 0 && s.size() > size_t(m_characterLimit))
        s.resize(size_t(m_characterLimit));
    std::string utf8 = encodeUtf8(s);
    m_caret = std::min(m_caret, s.size());
    // The comparison comes after clipping: with a limit of 3, setting abcd over abc changes
    // nothing and fires no event.
    if (utf8 == m_text) {
        show();
        return;
    }
    m_text = std::move(utf8);
    show();
    if (notify)
        onValueChanged.invoke(m_text);
}

void InputField::setText(std::string text)
{
    changeText(decodeUtf8(text), true);
    // Outside an edit the caret goes to the end; during one it keeps its place, clamped by
    // changeText if the text got shorter.
    if (!m_focused)
        m_caret = decodeUtf8(m_text).size();
}

void InputField::setTextWithoutNotify(std::string text)
{
    changeText(decodeUtf8(text), false);
    if (!m_focused)
        m_caret = decodeUtf8(m_text).size();
}

void InputField::show()
{
    if (Text* t = textComponent.get()) {
        std::u32string shown = decodeUtf8(m_text);
        // The composition is only shown at the caret; it stays out of m_text, so listeners and the
        // length limit don't see it.
        if (!m_composition.empty())
            shown.insert(std::min(m_caret, shown.size()), decodeUtf8(m_composition));
        // One star stands for each code point, not each byte, so é is masked by a single star.
        if (contentType == ContentType::Password || contentType == ContentType::Pin)
            t->setText(std::string(shown.size(), '*'));
        else
            t->setText(encodeUtf8(shown));
    }
    if (Graphic* p = placeholder.get())
        p->setEnabled(m_text.empty() && m_composition.empty());
}

void InputField::onEnable()
{
    Selectable::onEnable();
    show();
}

void InputField::onDisable()
{
    if (m_focused)
        endEdit();
    Selectable::onDisable();
}

void InputField::focus()
{
    // Returning early during an edit protects m_original: another click must not replace the text
    // that Escape goes back to.
    if (m_focused || !isInteractable())
        return;
    m_focused = true;
    m_original = m_text;
    m_caret = decodeUtf8(m_text).size();
    if (auto* r = sceneObject()->nodeAs<RectNode>()) {
        auto c = r->worldCorners();
        EventSystem::get().setTextInputArea(this, Rect{c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y});
    }
}

void InputField::endEdit()
{
    if (!m_focused)
        return;
    // The flag drops before the callback, so a listener that deselects or disables the field finds
    // the edit already over and onEndEdit isn't fired twice.
    m_focused = false;
    EventSystem::get().clearTextInputArea(this);
    if (!m_composition.empty()) {
        m_composition.clear();
        show();
    }
    onEndEdit.invoke(m_text);
}

void InputField::onSelect()
{
    Selectable::onSelect();
    focus();
}

void InputField::onDeselect()
{
    endEdit();
    Selectable::onDeselect();
}

void InputField::onPointerClick(PointerEvent& e)
{
    if (e.button != PointerButton::Left || !isInteractable())
        return;
    if (EventSystem::get().selectedObject() != sceneObject())
        select();
    focus(); // pressed again after Return ended the edit
}

void InputField::onTextInput(TextInputEvent& e)
{
    if (!m_focused || !isInteractable())
        return;
    // The event is consumed even when the key does nothing here or the field is read-only.
    e.use();
    if (e.isComposition) {
        if (readOnly || e.text == m_composition)
            return;
        m_composition = e.text;
        show();
        return;
    }
    // Whatever an input method was composing ends with the next text or key.
    if (!m_composition.empty()) {
        m_composition.clear();
        show();
    }
    std::u32string s = decodeUtf8(m_text);
    m_caret = std::min(m_caret, s.size());
    if (e.isKey) {
        switch (e.key) {
        case KeyCode::Backspace:
            if (!readOnly && m_caret > 0) {
                s.erase(m_caret - 1, 1);
                --m_caret;
                changeText(std::move(s), true);
            }
            return;
        case KeyCode::Delete:
            if (!readOnly && m_caret < s.size()) {
                s.erase(m_caret, 1);
                changeText(std::move(s), true);
            }
            return;
        case KeyCode::LeftArrow: m_caret = m_caret > 0 ? m_caret - 1 : 0; return;
        case KeyCode::RightArrow: m_caret = std::min(m_caret + 1, s.size()); return;
        case KeyCode::Home: m_caret = 0; return;
        case KeyCode::End: m_caret = s.size(); return;
        case KeyCode::Escape:
            // The old text is restored before the edit ends, so onEndEdit receives the original
            // and not the abandoned text.
            changeText(decodeUtf8(m_original), true);
            m_caret = decodeUtf8(m_text).size();
            endEdit();
            return;
        case KeyCode::Return:
        case KeyCode::KeypadEnter:
            if (lineType == LineType::MultiLineNewline) {
                // The key is sent back through this method as text, so the newline meets the same
                // read-only, length and accepts checks as typed characters.
                TextInputEvent nl;
                nl.text = "\n";
                onTextInput(nl);
                return;
            }
            endEdit();
            return;
        default: return;
        }
    }
    if (readOnly)
        return;
    bool changed = false;
    for (char32_t c : decodeUtf8(e.text)) {
        if (c == U'\r')
            c = U'\n';
        if (m_characterLimit > 0 && s.size() >= size_t(m_characterLimit))
            break;
        // Validation looks at the text as it stands, so commit each character before the next.
        if (!accepts(c))
            continue;
        s.insert(m_caret, 1, c);
        ++m_caret;
        // When 1.2.3 arrives as one event in an empty decimal field, the second point is found in
        // the text just stored and skipped, leaving 1.23.
        m_text = encodeUtf8(s);
        changed = true;
    }
    if (changed) {
        show();
        // Listeners hear once per input event, however many characters it brought.
        onValueChanged.invoke(m_text);
    }
}

} // namespace nacre
