// Does nothing; main returns 0 at once, so it succeeds.
int main(){}
