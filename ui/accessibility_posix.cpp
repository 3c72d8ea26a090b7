// The grid's lines for screen readers on GTK, through ATK (the toolkit's GTK
// port has no accessibility objects of its own): the accessible object of
// the grid's drawing area lists an object per group title and row before
// its real children (an open row editor), each with its name, the text it
// shows (as its text), its state and its place, and tells their selection
// and changes as ATK's events. The chooser is named by its label and tied
// to it (labelled-by).
//
// Every window of the toolkit draws into a widget of one GTK class, so the
// accessible type of that class becomes a subtype of its own that answers
// for the grid's widget and hands every other widget to the type it had.
// That must happen before the grid's widget makes its accessible object,
// which is when makeGridAccessible runs (before the dialog is shown).
#include <wx/propgrid/manager.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/app_texts.h"
#include "ui/accessibility.h"
#include "ui/option_grid.h"

#ifdef __WXGTK__
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace korvex::ui {
namespace {

class LinuxGridAccess;
constexpr char kOwnerKey[] = "korvex-grid-access";

// One line of the grid; `owner` is cleared when the grid's access ends.
struct LineObject {
  AtkObject parent;
  LinuxGridAccess* owner;
  std::size_t line;
};
struct LineObjectClass {
  AtkObjectClass parent;
};

// The grid's drawing area.
struct GridObject {
  GtkContainerAccessible parent;
};
struct GridObjectClass {
  GtkContainerAccessibleClass parent;
};

AtkObjectClass* gLineBase = nullptr;
AtkObjectClass* gGridBase = nullptr;

LineObject* asLine(gpointer object) { return static_cast<LineObject*>(object); }

LinuxGridAccess* ownerOf(AtkObject* gridObject) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(gridObject));
  return widget ? static_cast<LinuxGridAccess*>(g_object_get_data(G_OBJECT(widget), kOwnerKey)) : nullptr;
}

GType lineType();

class LinuxGridAccess : public GridAccess {
 public:
  explicit LinuxGridAccess(OptionGrid& grid) : grid_(grid), widget_(grid.control()->GetGrid()->m_wxwindow) {
    g_object_set_data(G_OBJECT(widget_), kOwnerKey, this);
    grid_.onLineChange([this](OptionGrid::LineChange change, std::size_t line) {
      if (change == OptionGrid::LineChange::rebuilt) renew();
      update();
      if (change == OptionGrid::LineChange::focused) focusLine(line);
    });
  }
  ~LinuxGridAccess() override {
    grid_.onLineChange(nullptr);
    g_object_set_data(G_OBJECT(widget_), kOwnerKey, nullptr);
    drop();
  }
  LinuxGridAccess(const LinuxGridAccess&) = delete;
  LinuxGridAccess& operator=(const LinuxGridAccess&) = delete;

  // The grid's lines as objects, made when first asked for.
  const std::vector<AtkObject*>& objects() {
    if (objects_.empty() && grid_.fieldCount() > 0) make();
    return objects_;
  }
  OptionGrid::Line line(std::size_t i) const {
    const std::vector<OptionGrid::Line> lines = grid_.lines();
    return i < lines.size() ? lines[i] : OptionGrid::Line{};
  }
  bool hasKeyboard() const { return grid_.hasKeyboard(); }
  wxRect gridRect() const { return grid_.control()->GetGrid()->GetScreenRect(); }
  wxRect windowRect() const { return wxGetTopLevelParent(grid_.control())->GetScreenRect(); }

  AtkObject* gridObject() const { return gtk_widget_get_accessible(widget_); }

 private:
  void make() {
    shown_ = grid_.lines();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      auto* object = asLine(g_object_new(lineType(), nullptr));
      object->owner = this;
      object->line = i;
      AtkObject* atk = ATK_OBJECT(object);
      atk_object_set_parent(atk, gridObject());
      // A row is a value picked from a list (or typed): a combo box, whose
      // value a screen reader says after its name.
      atk_object_set_role(atk, shown_[i].group ? ATK_ROLE_TREE_ITEM : ATK_ROLE_COMBO_BOX);
      atk_object_set_name(atk, shown_[i].name.c_str());
      atk_object_set_description(atk, describe(shown_[i]).c_str());
      objects_.push_back(atk);
    }
  }

  // The objects of the lines shown before go (their readers are told they
  // are gone); the new lines' objects come when asked for.
  void renew() {
    for (std::size_t i = objects_.size(); i-- > 0;)
      g_signal_emit_by_name(gridObject(), "children-changed::remove", static_cast<guint>(i), objects_[i]);
    drop();
    for (std::size_t i = 0; i < objects().size(); ++i)
      g_signal_emit_by_name(gridObject(), "children-changed::add", static_cast<guint>(i), objects_[i]);
  }

  void drop() {
    for (AtkObject* object : objects_) {
      asLine(object)->owner = nullptr;
      atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
      g_object_unref(object);
    }
    objects_.clear();
    shown_.clear();
  }

  // Tells what changed since the lines were last told: selection and
  // focus, a value (as the text replaced), a mark (the description).
  void update() {
    if (objects_.empty()) return;
    const std::vector<OptionGrid::Line> now = grid_.lines();
    if (now.size() != shown_.size()) return renew();
    const bool keyboard = grid_.hasKeyboard();
    for (std::size_t i = 0; i < now.size(); ++i) {
      AtkObject* object = objects_[i];
      const OptionGrid::Line& was = shown_[i];
      const OptionGrid::Line& is = now[i];
      if (is.value != was.value) {
        g_signal_emit_by_name(object, "text-remove", 0, static_cast<gint>(g_utf8_strlen(was.value.c_str(), -1)),
                              was.value.c_str());
        g_signal_emit_by_name(object, "text-insert", 0, static_cast<gint>(g_utf8_strlen(is.value.c_str(), -1)),
                              is.value.c_str());
      }
      if (is.changed != was.changed) atk_object_set_description(object, describe(is).c_str());
      if (is.selected != was.selected) {
        atk_object_notify_state_change(object, ATK_STATE_SELECTED, is.selected);
        if (keyboard || !is.selected) atk_object_notify_state_change(object, ATK_STATE_FOCUSED, is.selected);
        if (is.selected) g_signal_emit_by_name(gridObject(), "active-descendant-changed", object);
      }
    }
    shown_ = now;
  }

  // The keys came back to the rows: the selected line has them again. Told
  // once the toolkit has told of the grid's own focus (at idle, after its
  // events), so that a screen reader ends on the line.
  void focusLine(std::size_t line) {
    if (line >= objects_.size()) return;
    AtkObject* object = ATK_OBJECT(g_object_ref(objects_[line]));
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
          auto* object = static_cast<AtkObject*>(data);
          if (LinuxGridAccess* owner = asLine(object)->owner) {
            atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
            g_signal_emit_by_name(owner->gridObject(), "active-descendant-changed", object);
          }
          return G_SOURCE_REMOVE;
        },
        object, g_object_unref);
  }

  static std::string describe(const OptionGrid::Line& line) {
    return line.changed ? std::string(kChangedWord) : std::string();
  }

  OptionGrid& grid_;
  GtkWidget* widget_;
  std::vector<AtkObject*> objects_;
  std::vector<OptionGrid::Line> shown_;
};

// --- a line's object

AtkStateSet* lineStates(AtkObject* object) {
  AtkStateSet* states = gLineBase->ref_state_set(object);
  LinuxGridAccess* owner = asLine(object)->owner;
  if (!owner) {
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
  }
  const OptionGrid::Line line = owner->line(asLine(object)->line);
  for (AtkStateType state :
       {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SELECTABLE, ATK_STATE_FOCUSABLE})
    atk_state_set_add_state(states, state);
  if (!line.rect.IsEmpty()) atk_state_set_add_state(states, ATK_STATE_SHOWING);
  if (line.selected) atk_state_set_add_state(states, ATK_STATE_SELECTED);
  if (line.selected && owner->hasKeyboard()) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
  if (line.group) atk_state_set_add_state(states, ATK_STATE_EXPANDABLE);
  if (line.group && line.expanded) atk_state_set_add_state(states, ATK_STATE_EXPANDED);
  return states;
}

gint lineIndex(AtkObject* object) { return static_cast<gint>(asLine(object)->line); }

std::string lineValue(gpointer object) {
  LinuxGridAccess* owner = asLine(object)->owner;
  return owner ? owner->line(asLine(object)->line).value : std::string();
}

// The text a row shows, by characters.
gchar* lineText(AtkText* text, gint start, gint end) {
  const std::string value = lineValue(text);
  const glong count = g_utf8_strlen(value.c_str(), -1);
  const glong from = std::clamp<glong>(start, 0, count);
  const glong to = end < 0 ? count : std::clamp<glong>(end, from, count);
  return g_utf8_substring(value.c_str(), from, to);
}
gint lineCharacterCount(AtkText* text) { return static_cast<gint>(g_utf8_strlen(lineValue(text).c_str(), -1)); }
gint lineCaret(AtkText*) { return 0; }
gunichar lineCharacter(AtkText* text, gint offset) {
  gchar* one = lineText(text, offset, offset + 1);
  const gunichar character = *one ? g_utf8_get_char(one) : 0;
  g_free(one);
  return character;
}

void lineExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  LinuxGridAccess* owner = asLine(component)->owner;
  if (!owner) return;
  const wxRect rect = owner->line(asLine(component)->line).rect;
  if (rect.IsEmpty()) return;
  wxPoint origin;
  if (coords == ATK_XY_WINDOW) origin = owner->windowRect().GetTopLeft();
  if (coords == ATK_XY_PARENT) origin = owner->gridRect().GetTopLeft();
  *x = rect.x - origin.x;
  *y = rect.y - origin.y;
  *width = rect.width;
  *height = rect.height;
}

void lineClassInit(gpointer klass, gpointer) {
  gLineBase = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->ref_state_set = lineStates;
  atk->get_index_in_parent = lineIndex;
}

void lineTextInit(gpointer iface, gpointer) {
  auto* text = static_cast<AtkTextIface*>(iface);
  text->get_text = lineText;
  text->get_character_count = lineCharacterCount;
  text->get_caret_offset = lineCaret;
  text->get_character_at_offset = lineCharacter;
}

void lineComponentInit(gpointer iface, gpointer) { static_cast<AtkComponentIface*>(iface)->get_extents = lineExtents; }

GType lineType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(LineObjectClass);
    info.class_init = lineClassInit;
    info.instance_size = sizeof(LineObject);
    const GType made = g_type_register_static(ATK_TYPE_OBJECT, "KorvexGridLine", &info, GTypeFlags(0));
    const GInterfaceInfo text{lineTextInit, nullptr, nullptr};
    g_type_add_interface_static(made, ATK_TYPE_TEXT, &text);
    const GInterfaceInfo component{lineComponentInit, nullptr, nullptr};
    g_type_add_interface_static(made, ATK_TYPE_COMPONENT, &component);
    return made;
  }();
  return type;
}

// --- the drawing area's object: the grid's, or any other window's as before

gint gridChildCount(AtkObject* object) {
  const gint own = gGridBase->get_n_children(object);
  LinuxGridAccess* owner = ownerOf(object);
  return owner ? static_cast<gint>(owner->objects().size()) + own : own;
}

AtkObject* gridChild(AtkObject* object, gint i) {
  LinuxGridAccess* owner = ownerOf(object);
  if (!owner || i < 0) return gGridBase->ref_child(object, i);
  const std::vector<AtkObject*>& lines = owner->objects();
  const auto at = static_cast<std::size_t>(i);
  if (at < lines.size()) return ATK_OBJECT(g_object_ref(lines[at]));
  return gGridBase->ref_child(object, i - static_cast<gint>(lines.size()));
}

const gchar* gridName(AtkObject* object) {
  static const std::string name(kGridName);
  return ownerOf(object) ? name.c_str() : gGridBase->get_name(object);
}

AtkRole gridRole(AtkObject* object) { return ownerOf(object) ? ATK_ROLE_TREE : gGridBase->get_role(object); }

void gridClassInit(gpointer klass, gpointer) {
  gGridBase = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = gridChildCount;
  atk->ref_child = gridChild;
  atk->get_name = gridName;
  atk->get_role = gridRole;
}

// Makes the windows' widget class, made from here on, answer for the grid.
void answerForGrid(GtkWidget* drawing) {
  static const bool done = [drawing] {
    GTypeInfo info{};
    info.class_size = sizeof(GridObjectClass);
    info.class_init = gridClassInit;
    info.instance_size = sizeof(GridObject);
    const GType type =
        g_type_register_static(GTK_TYPE_CONTAINER_ACCESSIBLE, "KorvexWindowAccessible", &info, GTypeFlags(0));
    gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(drawing), type);
    return true;
  }();
  (void)done;
}

}  // namespace

std::unique_ptr<GridAccess> makeGridAccessible(OptionGrid& grid) {
  answerForGrid(grid.control()->GetGrid()->m_wxwindow);
  return std::make_unique<LinuxGridAccess>(grid);
}

void nameAs(wxWindow* control, const wxString& name) {
  atk_object_set_name(gtk_widget_get_accessible(control->GetHandle()), name.utf8_str());
}

void presentEditor(wxWindow* editor, const wxString& row, const wxString& value, bool changed) {
  AtkObject* object = gtk_widget_get_accessible(editor->GetHandle());
  atk_object_set_name(object, row.utf8_str());
  atk_object_set_role(object, ATK_ROLE_COMBO_BOX);
  // The value as its description: what a screen reader says after the
  // name, and again whenever it changes while the editor has the keys.
  const std::string told =
      value.utf8_string() + (changed ? std::string(", ") + std::string(kChangedWord) : std::string());
  const gchar* was = atk_object_get_description(object);
  if (!was || told != was) atk_object_set_description(object, told.c_str());
}

void labelBy(wxWindow* control, wxWindow* label) {
  wxString name = label->GetLabel();
  nameAs(control, name.Trim(/*fromRight=*/true));
  AtkObject* named = gtk_widget_get_accessible(control->GetHandle());
  AtkObject* naming = gtk_widget_get_accessible(label->GetHandle());
  atk_object_add_relationship(named, ATK_RELATION_LABELLED_BY, naming);
  atk_object_add_relationship(naming, ATK_RELATION_LABEL_FOR, named);
}

}  // namespace korvex::ui

#else  // another POSIX port: its toolkit's own accessibility, nothing added

namespace korvex::ui {

std::unique_ptr<GridAccess> makeGridAccessible(OptionGrid&) { return std::make_unique<GridAccess>(); }
void nameAs(wxWindow*, const wxString&) {}
void presentEditor(wxWindow*, const wxString&, const wxString&, bool) {}
void labelBy(wxWindow*, wxWindow*) {}

}  // namespace korvex::ui

#endif
