Console.WriteLine((Engine.Assets.Logo() ?? "(none)") + " " + Uwpinfo.DisplayMode.GetRefreshRate());
