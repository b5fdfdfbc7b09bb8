// Program entry of the Skyloom installer.
int main()
{
    return 0;
}
