/* start-up and exit alone */
int main()
{
    return 0;
}
