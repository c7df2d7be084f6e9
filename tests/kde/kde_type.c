/* Types into KWin as a user at a keyboard would: each key pressed and released through KWin's
 * fake input interface (org_kde_kwin_fake_input, version 4 for keyboard keys; KWin 5.27 offers
 * no virtual keyboard protocol). Text is typed with the US layout the test session uses.
 *   kde_type [-d MS] TEXT...     types each TEXT in turn, MS milliseconds between events
 *   kde_type -k CODE             presses and releases one key by its evdev code
 * Without arguments it only checks that the interface is there. Exit status 0 when every key
 * was sent, 2 without a display, 3 without the interface, 4 for a character it cannot type. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input *fake;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

struct key {
    int code;
    int shift;
};

/* The key of a character on the US layout; code 0 where there is none. */
static struct key key_for(char c)
{
    static const int letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                  KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                  KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    static const int digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    struct key k = {0, 0};
    if (c >= 'a' && c <= 'z')
        k.code = letters[c - 'a'];
    else if (c >= 'A' && c <= 'Z')
        k.code = letters[c - 'A'], k.shift = 1;
    else if (c >= '0' && c <= '9')
        k.code = digits[c - '0'];
    else {
        switch (c) {
        case ' ': k.code = KEY_SPACE; break;
        case '.': k.code = KEY_DOT; break;
        case ',': k.code = KEY_COMMA; break;
        case '-': k.code = KEY_MINUS; break;
        case '\'': k.code = KEY_APOSTROPHE; break;
        case '!': k.code = KEY_1, k.shift = 1; break;
        case '@': k.code = KEY_2, k.shift = 1; break;
        case '?': k.code = KEY_SLASH, k.shift = 1; break;
        case '\n': k.code = KEY_ENTER; break;
        }
    }
    return k;
}

static void send_key(struct wl_display *display, int code, int pressed, int delay)
{
    org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)code, (uint32_t)pressed);
    wl_display_roundtrip(display);
    usleep((useconds_t)delay * 1000);
}

int main(int argc, char **argv)
{
    int delay = 15;
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kde_type: no Wayland display\n");
        return 2;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake) {
        fprintf(stderr, "kde_type: the compositor offers no org_kde_kwin_fake_input version 4\n");
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(fake, "Vireot tests", "types into the fields under test");
    wl_display_roundtrip(display);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
            delay = atoi(argv[++i]);
            continue;
        }
        if (strcmp(argv[i], "-k") == 0 && i + 1 < argc) {
            const int code = atoi(argv[++i]);
            send_key(display, code, 1, delay);
            send_key(display, code, 0, delay);
            continue;
        }
        for (const char *c = argv[i]; *c; ++c) {
            const struct key k = key_for(*c);
            if (!k.code) {
                fprintf(stderr, "kde_type: no key types '%c'\n", *c);
                return 4;
            }
            if (k.shift)
                send_key(display, KEY_LEFTSHIFT, 1, delay);
            send_key(display, k.code, 1, delay);
            send_key(display, k.code, 0, delay);
            if (k.shift)
                send_key(display, KEY_LEFTSHIFT, 0, delay);
        }
    }
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
