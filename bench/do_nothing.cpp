// A program that does nothing, linked as tarnwick-cli is (bench/suites/start_up.sh): what
// starting a program with the same libraries costs at the least.
int main() { return 0; }
