// Calls what the README's quick start (Device.cs) defines.
static class Program
{
    static void Main()
    {
        System.Console.WriteLine(Device.LevelPath() + Device.Screen());
    }
}
