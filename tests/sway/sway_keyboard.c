/* A keyboard for the sway tests: a zwp_virtual_keyboard_v1 with the standard keymap (the
 * system's default layout, as a physical keyboard has it), so that keys arrive with the key codes
 * a person's keyboard gives, unlike wtype, which makes up a keymap for each text it types.
 *
 *   sway_keyboard --hold     puts the keyboard on the seat and keeps it there until killed
 *   sway_keyboard            reads lines from standard input and answers each with "done":
 *                              type TEXT   each character's key (with Shift where the keymap
 *                                          needs it), pressed and released
 *                              key NAME    one key by its keysym name (Return, BackSpace, ...)
 * Both print "ready" once the keyboard is on the seat. */
#define _GNU_SOURCE
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

static struct wl_seat *seat;
static struct zwp_virtual_keyboard_manager_v1 *manager;
static struct zwp_virtual_keyboard_v1 *keyboard;
static struct xkb_keymap *keymap;
static uint32_t shift_mask;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static int send_keymap(void)
{
    char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return -1;
    const size_t size = strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) < 0) {
        free(text);
        return -1;
    }
    char *map = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        free(text);
        close(fd);
        return -1;
    }
    memcpy(map, text, size);
    munmap(map, size);
    free(text);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    close(fd);
    return 0;
}

/* The key (an xkb key code) and whether Shift is needed to type the keysym; 0 when none does. */
static xkb_keycode_t key_for(xkb_keysym_t wanted, int *shift)
{
    for (int level = 0; level < 2; ++level) {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
            const xkb_keysym_t *syms = NULL;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, (xkb_level_index_t)level, &syms);
            for (int i = 0; i < count; ++i) {
                if (syms[i] == wanted) {
                    *shift = level;
                    return code;
                }
            }
        }
    }
    return 0;
}

static void pause_ms(int ms)
{
    const struct timespec t = {0, ms * 1000000L};
    nanosleep(&t, NULL);
}

static int press(struct wl_display *display, xkb_keysym_t keysym)
{
    int shift = 0;
    const xkb_keycode_t code = key_for(keysym, &shift);
    if (!code)
        return -1;
    const uint32_t evdev = code - 8;
    if (shift) {
        zwp_virtual_keyboard_v1_key(keyboard, now_ms(), KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_modifiers(keyboard, shift_mask, 0, 0, 0);
    }
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), evdev, WL_KEYBOARD_KEY_STATE_PRESSED);
    wl_display_flush(display);
    pause_ms(5);
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), evdev, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (shift) {
        zwp_virtual_keyboard_v1_key(keyboard, now_ms(), KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    }
    wl_display_flush(display);
    pause_ms(15);
    return 0;
}

static void type_text(struct wl_display *display, const char *text)
{
    const char *p = text;
    while (*p) {
        /* UTF-8 to a code point: the tests type ASCII, but a stray byte is skipped rather than misread. */
        uint32_t c = (unsigned char)*p++;
        if (c >= 0xC0) {
            const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            c &= 0x3F >> more;
            for (int i = 0; i < more && (*p & 0xC0) == 0x80; ++i)
                c = (c << 6) | ((unsigned char)*p++ & 0x3F);
        }
        const xkb_keysym_t keysym = c == '\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(c);
        if (press(display, keysym) < 0)
            fprintf(stderr, "sway_keyboard: no key types U+%04X in the keymap\n", c);
    }
}

int main(int argc, char **argv)
{
    const int hold = argc > 1 && strcmp(argv[1], "--hold") == 0;
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "sway_keyboard: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        fprintf(stderr, "sway_keyboard: the compositor offers no seat or no zwp_virtual_keyboard_manager_v1\n");
        return 1;
    }
    struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    keymap = context ? xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    if (!keymap) {
        fprintf(stderr, "sway_keyboard: no standard keymap\n");
        return 1;
    }
    shift_mask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    if (send_keymap() < 0) {
        fprintf(stderr, "sway_keyboard: could not hand over the keymap\n");
        return 1;
    }
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);
    if (hold) {
        while (wl_display_dispatch(display) != -1) {
        }
        return 0;
    }
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        if (strncmp(line, "type ", 5) == 0) {
            type_text(display, line + 5);
        } else if (strncmp(line, "key ", 4) == 0) {
            const xkb_keysym_t keysym = xkb_keysym_from_name(line + 4, XKB_KEYSYM_NO_FLAGS);
            if (keysym == XKB_KEY_NoSymbol || press(display, keysym) < 0)
                fprintf(stderr, "sway_keyboard: no key %s\n", line + 4);
        }
        wl_display_roundtrip(display);
        printf("done\n");
        fflush(stdout);
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
