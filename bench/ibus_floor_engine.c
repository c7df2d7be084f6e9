/* The floor of the IBus route for bench/sway_trigger.py: an IBus engine that does nothing but
 * the replacement itself. Keys pass through to the field as typed; the key that completes the
 * trigger word is kept from the field and, at once, the text typed since the field took the focus
 * is deleted before the cursor and the reply committed in its place: the same two requests the
 * field's IBus module carries out for Vireot's engine, without a chat request, a keyboard
 * monitor or any check between.
 *
 *   ibus_floor_engine ENGINE_NAME TRIGGER REPLY
 * registers ENGINE_NAME with the session's IBus daemon, prints "ready" and serves it until the
 * daemon goes away or the program is ended; "focus in" each time a field is given to it. */
#include <ibus.h>
#include <stdio.h>
#include <string.h>

static const char *trigger;
static const char *reply;

typedef struct {
    IBusEngine parent;
    GString *typed; /* since the focus came: code points as UTF-8 */
    glong typed_count;
} FloorEngine;

typedef struct {
    IBusEngineClass parent;
} FloorEngineClass;

G_DEFINE_TYPE(FloorEngine, floor_engine, IBUS_TYPE_ENGINE)

static void forget(FloorEngine *self)
{
    g_string_truncate(self->typed, 0);
    self->typed_count = 0;
}

static gboolean process_key_event(IBusEngine *engine, guint keyval, guint keycode, guint state)
{
    (void)keycode;
    FloorEngine *self = (FloorEngine *)engine;
    if (state & IBUS_RELEASE_MASK)
        return FALSE;
    if (state & (IBUS_CONTROL_MASK | IBUS_MOD1_MASK | IBUS_SUPER_MASK)) {
        forget(self);
        return FALSE;
    }
    if (keyval == IBUS_KEY_BackSpace) {
        if (self->typed_count > 0) {
            const char *last = g_utf8_find_prev_char(self->typed->str, self->typed->str + self->typed->len);
            g_string_truncate(self->typed, (gsize)(last - self->typed->str));
            --self->typed_count;
        }
        return FALSE;
    }
    const gunichar c = ibus_keyval_to_unicode(keyval);
    if (c == 0 || !g_unichar_isprint(c)) {
        forget(self);
        return FALSE;
    }
    g_string_append_unichar(self->typed, c);
    ++self->typed_count;
    if (!g_str_has_suffix(self->typed->str, trigger))
        return FALSE;
    /* The trigger's last key stays out of the field; what the field holds of the typing goes. */
    const glong shown = self->typed_count - 1;
    ibus_engine_delete_surrounding_text(engine, (gint)-shown, (guint)shown);
    ibus_engine_commit_text(engine, ibus_text_new_from_string(reply));
    forget(self);
    return TRUE;
}

static void focus_in(IBusEngine *engine)
{
    forget((FloorEngine *)engine);
    /* For the benchmark's driver: typing starts once the field is served. */
    printf("focus in\n");
    fflush(stdout);
}

static void reset(IBusEngine *engine)
{
    forget((FloorEngine *)engine);
}

static void finalize(GObject *object)
{
    g_string_free(((FloorEngine *)object)->typed, TRUE);
    G_OBJECT_CLASS(floor_engine_parent_class)->finalize(object);
}

static void floor_engine_class_init(FloorEngineClass *klass)
{
    IBusEngineClass *engine_class = IBUS_ENGINE_CLASS(klass);
    engine_class->process_key_event = process_key_event;
    engine_class->focus_in = focus_in;
    engine_class->reset = reset;
    G_OBJECT_CLASS(klass)->finalize = finalize;
}

static void floor_engine_init(FloorEngine *self)
{
    self->typed = g_string_new(NULL);
    self->typed_count = 0;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: ibus_floor_engine ENGINE_NAME TRIGGER REPLY\n");
        return 2;
    }
    const char *name = argv[1];
    trigger = argv[2];
    reply = argv[3];
    ibus_init();
    IBusBus *bus = ibus_bus_new();
    if (!ibus_bus_is_connected(bus)) {
        fprintf(stderr, "ibus_floor_engine: no IBus daemon in this session\n");
        return 1;
    }
    g_signal_connect(bus, "disconnected", G_CALLBACK(ibus_quit), NULL);
    IBusFactory *factory = ibus_factory_new(ibus_bus_get_connection(bus));
    ibus_factory_add_engine(factory, name, floor_engine_get_type());
    IBusComponent *component = ibus_component_new_varargs(
        "name", "org.freedesktop.IBus.VireotBenchFloor", "description", "the IBus route's floor", "version", "1",
        "license", "", "author", "", "homepage", "", "command-line", "", "textdomain", "", NULL);
    ibus_component_add_engine(component,
                              ibus_engine_desc_new_varargs("name", name, "longname", "Floor", "description",
                                                           "replaces the trigger at once", "language", "other",
                                                           "license", "", "author", "", "icon", "", "layout", "us",
                                                           "rank", 0, NULL));
    ibus_bus_request_name(bus, "org.freedesktop.IBus.VireotBenchFloor", 0);
    if (!ibus_bus_register_component(bus, component)) {
        fprintf(stderr, "ibus_floor_engine: the daemon refused the component\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    ibus_main();
    return 0;
}
