// Keeps pressola_gui non-empty until its first window lands.
namespace PressolaGui {
int Placeholder() { return 0; }
}  // namespace PressolaGui
