// Calls what the README's quick start (Device.cs) defines.
static class Program
{
    static void Main()
    {
        uint width, height;
        float hertz;
        bool known = Device.Screen(out width, out height, out hertz);
        System.Console.WriteLine(Device.LevelPath() + " " + known + " " + width + " " + height + " " + hertz);
    }
}
