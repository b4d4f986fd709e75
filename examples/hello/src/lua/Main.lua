-- The hello example's entry script: the shell calls Main once the content is current.
function Main()
    print("hello: Main.lua is running")
end
