-- The hello example's entry script: the shell calls Main once the content is current.
local Login = require("ui/main/Login")

function Main()
    print("hello: Main.lua is running, content version " .. AssetManager.instance.versionInfo)
    -- The login window's bundle comes with its dependency (the pictures in "common").
    AssetManager.instance:LoadGameObjectAsync("login", function(window)
        local layer = SceneObject.Find("Canvas").node:Find("layer2")
        window.node:SetParent(layer, false)
        print("hello: opened the window " .. window.name)
        Login.OnShow(window)
    end)
end
