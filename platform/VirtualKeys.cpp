#include "platform/VirtualKeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>

namespace platform {

namespace {

struct KeyPair
{
    unsigned evdev;
    quint16 virtualKey;
    char us; // what the key types on a US layout, 0 for none
};

// A standard 105-key PC keyboard plus the Japanese and Korean extras and F13-F20.
constexpr KeyPair keyTable[] = {
    {1, 53, 0},    // Escape
    {2, 18, '1'}, {3, 19, '2'}, {4, 20, '3'}, {5, 21, '4'}, {6, 23, '5'},
    {7, 22, '6'}, {8, 26, '7'}, {9, 28, '8'}, {10, 25, '9'}, {11, 29, '0'},
    {12, 27, '-'}, {13, 24, '='},
    {14, 51, 0},   // Backspace: Delete
    {15, 48, 0},   // Tab
    {16, 12, 'q'}, {17, 13, 'w'}, {18, 14, 'e'}, {19, 15, 'r'}, {20, 17, 't'},
    {21, 16, 'y'}, {22, 32, 'u'}, {23, 34, 'i'}, {24, 31, 'o'}, {25, 35, 'p'},
    {26, 33, '['}, {27, 30, ']'},
    {28, 36, 0},   // Return
    {29, 55, 0},   // Left Ctrl
    {30, 0, 'a'}, {31, 1, 's'}, {32, 2, 'd'}, {33, 3, 'f'}, {34, 5, 'g'},
    {35, 4, 'h'}, {36, 38, 'j'}, {37, 40, 'k'}, {38, 37, 'l'},
    {39, 41, ';'}, {40, 39, '\''}, {41, 50, '`'},
    {42, 56, 0},   // Left Shift
    {43, 42, '\\'},
    {44, 6, 'z'}, {45, 7, 'x'}, {46, 8, 'c'}, {47, 9, 'v'}, {48, 11, 'b'},
    {49, 45, 'n'}, {50, 46, 'm'},
    {51, 43, ','}, {52, 47, '.'}, {53, 44, '/'},
    {54, 60, 0},   // Right Shift
    {55, 67, 0},   // Keypad *
    {56, 58, 0},   // Left Alt
    {57, 49, ' '}, // Space
    {58, 57, 0},   // Caps Lock
    {59, 122, 0}, {60, 120, 0}, {61, 99, 0}, {62, 118, 0}, {63, 96, 0}, // F1-F5
    {64, 97, 0}, {65, 98, 0}, {66, 100, 0}, {67, 101, 0}, {68, 109, 0}, // F6-F10
    {69, 71, 0},   // Num Lock: keypad Clear
    {70, 107, 0},  // Scroll Lock: F14
    {71, 89, 0}, {72, 91, 0}, {73, 92, 0}, {74, 78, 0}, // keypad 7 8 9 -
    {75, 86, 0}, {76, 87, 0}, {77, 88, 0}, {78, 69, 0}, // keypad 4 5 6 +
    {79, 83, 0}, {80, 84, 0}, {81, 85, 0},              // keypad 1 2 3
    {82, 82, 0}, {83, 65, 0},                           // keypad 0 .
    {86, 10, 0},   // the ISO key beside Left Shift: Section
    {87, 103, 0}, {88, 111, 0}, // F11, F12
    {89, 94, 0},   // Ro: JIS underscore
    {92, 104, 0},  // Henkan: Kana
    {94, 102, 0},  // Muhenkan: Eisu
    {96, 76, 0},   // keypad Enter
    {97, 54, 0},   // Right Ctrl
    {98, 75, 0},   // keypad /
    {99, 105, 0},  // Print Screen: F13
    {100, 61, 0},  // Right Alt (AltGr)
    {102, 115, 0}, // Home
    {103, 126, 0}, // Up
    {104, 116, 0}, // Page Up
    {105, 123, 0}, // Left
    {106, 124, 0}, // Right
    {107, 119, 0}, // End
    {108, 125, 0}, // Down
    {109, 121, 0}, // Page Down
    {110, 114, 0}, // Insert: Help
    {111, 117, 0}, // Delete: Forward Delete
    {113, 74, 0}, {114, 73, 0}, {115, 72, 0}, // Mute, Volume Down, Volume Up
    {117, 81, 0},  // keypad =
    {119, 113, 0}, // Pause: F15
    {121, 95, 0},  // keypad , (JIS)
    {122, 104, 0}, // Hangeul: Kana
    {123, 102, 0}, // Hanja: Eisu
    {124, 93, 0},  // Yen
    {125, 59, 0},  // Left Super
    {126, 62, 0},  // Right Super
    {127, 110, 0}, // Menu: contextual menu
    {183, 105, 0}, {184, 107, 0}, {185, 113, 0}, {186, 106, 0}, // F13-F16
    {187, 64, 0}, {188, 79, 0}, {189, 80, 0}, {190, 90, 0},     // F17-F20
};

constexpr unsigned maxEvdev = 256;

constexpr std::array<quint16, maxEvdev> byEvdev = [] {
    std::array<quint16, maxEvdev> table{};
    table.fill(unknownVirtualKey);
    for (const KeyPair &pair : keyTable)
        table[pair.evdev] = pair.virtualKey;
    return table;
}();

// The evdev code of the key that types each ASCII character on a US keyboard unshifted, 0 for none.
constexpr std::array<quint8, 128> usEvdevByCharacter = [] {
    std::array<quint8, 128> table{};
    for (const KeyPair &pair : keyTable) {
        if (pair.us)
            table[quint8(pair.us)] = quint8(pair.evdev);
    }
    return table;
}();

// The evdev code of the key a function, editing, keypad or modifier keysym is on a standard
// keyboard; 0 for other keysyms.
unsigned standardEvdevForKeysym(quint32 keysym)
{
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F10)
        return 59 + (keysym - XKB_KEY_F1);
    switch (keysym) {
    case XKB_KEY_Escape: return 1;
    case XKB_KEY_BackSpace: return 14;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: return 15;
    case XKB_KEY_Return: return 28;
    case XKB_KEY_Control_L: return 29;
    case XKB_KEY_Shift_L: return 42;
    case XKB_KEY_Shift_R: return 54;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Meta_L: return 56;
    case XKB_KEY_Caps_Lock: return 58;
    case XKB_KEY_Num_Lock: return 69;
    case XKB_KEY_Scroll_Lock: return 70;
    case XKB_KEY_F11: return 87;
    case XKB_KEY_F12: return 88;
    case XKB_KEY_KP_Enter: return 96;
    case XKB_KEY_Control_R: return 97;
    case XKB_KEY_Print: return 99;
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_R:
    case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_Mode_switch: return 100;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home: return 102;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up: return 103;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior: return 104;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left: return 105;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right: return 106;
    case XKB_KEY_End:
    case XKB_KEY_KP_End: return 107;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down: return 108;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next: return 109;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert: return 110;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete: return 111;
    case XKB_KEY_Pause: return 119;
    case XKB_KEY_Super_L:
    case XKB_KEY_Hyper_L: return 125;
    case XKB_KEY_Super_R:
    case XKB_KEY_Hyper_R: return 126;
    case XKB_KEY_Menu: return 127;
    case XKB_KEY_KP_Multiply: return 55;
    case XKB_KEY_KP_7: return 71;
    case XKB_KEY_KP_8: return 72;
    case XKB_KEY_KP_9: return 73;
    case XKB_KEY_KP_Subtract: return 74;
    case XKB_KEY_KP_4: return 75;
    case XKB_KEY_KP_5:
    case XKB_KEY_KP_Begin: return 76;
    case XKB_KEY_KP_6: return 77;
    case XKB_KEY_KP_Add: return 78;
    case XKB_KEY_KP_1: return 79;
    case XKB_KEY_KP_2: return 80;
    case XKB_KEY_KP_3: return 81;
    case XKB_KEY_KP_0: return 82;
    case XKB_KEY_KP_Decimal: return 83;
    case XKB_KEY_KP_Divide: return 98;
    case XKB_KEY_KP_Equal: return 117;
    case XKB_KEY_KP_Separator: return 121;
    }
    return 0;
}

struct FunctionKey
{
    quint32 keysym;
    char16_t character;
};

// The keys macOS reports with private-use characters, by their keysyms and the keypad's twins.
constexpr FunctionKey functionKeys[] = {
    {XKB_KEY_Up, 0xF700}, {XKB_KEY_Down, 0xF701}, {XKB_KEY_Left, 0xF702}, {XKB_KEY_Right, 0xF703},
    {XKB_KEY_KP_Up, 0xF700}, {XKB_KEY_KP_Down, 0xF701}, {XKB_KEY_KP_Left, 0xF702}, {XKB_KEY_KP_Right, 0xF703},
    {XKB_KEY_KP_F1, 0xF704}, {XKB_KEY_KP_F2, 0xF705}, {XKB_KEY_KP_F3, 0xF706}, {XKB_KEY_KP_F4, 0xF707},
    {XKB_KEY_Insert, 0xF727}, {XKB_KEY_Delete, 0xF728}, {XKB_KEY_Home, 0xF729}, {XKB_KEY_Begin, 0xF72A},
    {XKB_KEY_End, 0xF72B}, {XKB_KEY_Prior, 0xF72C}, {XKB_KEY_Next, 0xF72D},
    {XKB_KEY_KP_Insert, 0xF727}, {XKB_KEY_KP_Delete, 0xF728}, {XKB_KEY_KP_Home, 0xF729},
    {XKB_KEY_KP_Begin, 0xF72A}, {XKB_KEY_KP_End, 0xF72B}, {XKB_KEY_KP_Prior, 0xF72C},
    {XKB_KEY_KP_Next, 0xF72D},
    {XKB_KEY_Print, 0xF72E}, {XKB_KEY_Scroll_Lock, 0xF72F}, {XKB_KEY_Pause, 0xF730},
    {XKB_KEY_Sys_Req, 0xF731}, {XKB_KEY_Break, 0xF732}, {XKB_KEY_Menu, 0xF735},
    {XKB_KEY_Select, 0xF741}, {XKB_KEY_Execute, 0xF742}, {XKB_KEY_Undo, 0xF743},
    {XKB_KEY_Redo, 0xF744}, {XKB_KEY_Find, 0xF745}, {XKB_KEY_Help, 0xF746},
};

} // namespace

quint16 virtualKeyForEvdev(unsigned evdevCode)
{
    return evdevCode < maxEvdev ? byEvdev[evdevCode] : unknownVirtualKey;
}

quint16 virtualKeyForKeysym(quint32 keysym, unsigned evdevCode)
{
    if (const unsigned standard = standardEvdevForKeysym(keysym))
        return virtualKeyForEvdev(standard);
    // Latin letters name their key in either case; keysyms of ASCII characters are the code point.
    quint32 ascii = keysym;
    if (ascii >= 'A' && ascii <= 'Z')
        ascii += 'a' - 'A';
    if (ascii < usEvdevByCharacter.size() && usEvdevByCharacter[ascii])
        return virtualKeyForEvdev(usEvdevByCharacter[ascii]);
    // Any other character is read by its position, where that is a key that types characters:
    // a keymap that puts it on Escape's or Tab's code must not make it mean Escape or Tab.
    for (const KeyPair &pair : keyTable) {
        if (pair.evdev == evdevCode)
            return pair.us ? pair.virtualKey : unknownVirtualKey;
    }
    return unknownVirtualKey;
}

std::optional<unsigned> evdevForVirtualKey(quint16 virtualKey)
{
    for (const KeyPair &pair : keyTable) {
        if (pair.virtualKey == virtualKey)
            return pair.evdev;
    }
    return std::nullopt;
}

quint32 usKeysymForVirtualKey(quint16 virtualKey)
{
    for (const KeyPair &pair : keyTable) {
        if (pair.virtualKey == virtualKey)
            return quint32(quint8(pair.us));
    }
    return 0;
}

char16_t functionKeyCharacter(quint32 keysym)
{
    // F1 to F35 are consecutive in both numberings.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return char16_t(0xF704 + (keysym - XKB_KEY_F1));
    for (const FunctionKey &key : functionKeys) {
        if (key.keysym == keysym)
            return key.character;
    }
    return 0;
}

} // namespace platform
