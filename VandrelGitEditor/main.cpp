// Git starts this program wherever it would open an editor (GIT_EDITOR, GIT_SEQUENCE_EDITOR). Leaving
// the file untouched makes Git go on with the message or todo list it prepared itself, so no command
// ever waits for a person at an editor.
int main() {
    return 0;
}
