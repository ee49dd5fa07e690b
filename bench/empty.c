// Does nothing: starting it measures what starting any program costs.
int main(void)
{
    return 0;
}
