#include "Editor/Desktop.h"

#include <utility>

namespace drums {

MenuEntry MenuEntry::item(std::string text, int command, bool checked)
{
    MenuEntry entry;
    entry.text = std::move(text);
    entry.command = command;
    entry.checked = checked;
    return entry;
}

MenuEntry MenuEntry::grayedItem(std::string text)
{
    MenuEntry entry = item(std::move(text), 0);
    entry.grayed = true;
    return entry;
}

MenuEntry MenuEntry::separator()
{
    MenuEntry entry;
    entry.kind = Kind::Separator;
    return entry;
}

MenuEntry MenuEntry::popup(std::string text, std::vector<MenuEntry> entries)
{
    MenuEntry entry;
    entry.kind = Kind::Submenu;
    entry.text = std::move(text);
    entry.submenu = std::move(entries);
    return entry;
}

}  // namespace drums
